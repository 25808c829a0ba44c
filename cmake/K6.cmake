# k6_library(NAME DIR LIBS...): one static library per source folder; every .cpp in the
# folder belongs to it, so adding a file needs no edit here.
function(k6_library name)
  cmake_parse_arguments(K6 "" "" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _src EXCLUDE REGEX ".*/main\\.cpp$")
  add_library(${name} STATIC ${_src})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${K6_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
endfunction()

# k6_test(NAME [GUI] [LOCK RESOURCE] LIBS...): one test program per tests/ sub-folder, from all
# its .cpp files,
# with a main() that makes a QCoreApplication (or a QApplication with GUI).
function(k6_test name)
  cmake_parse_arguments(K6 "GUI" "LOCK" "LIBS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(K6_GUI)
    list(APPEND _src ${CMAKE_SOURCE_DIR}/tests/support/gui_main.cpp)
  else()
    list(APPEND _src ${CMAKE_SOURCE_DIR}/tests/support/core_main.cpp)
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${K6_LIBS} k6_testsupport GTest::gtest GTest::gmock)
  set(_props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  # LOCK: tests that must not run beside each other (windows on one shared X display).
  if(K6_LOCK)
    list(APPEND _props RESOURCE_LOCK ${K6_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${_props})
endfunction()
