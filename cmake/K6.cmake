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

# k6_not_under_wine(PROGRAM LABEL TEST...): tests of a k6_test program that must not run under
# Wine, named beside the program's declaration with a label for the reason (posix_only,
# needs_xdotool, ...); each also gets the label not_under_wine, which the Wine run leaves out
# (ctest -LE not_under_wine). A TEST is a test's full name or Suite.* for a whole suite. The
# Linux build has every test, so there a name that matches nothing fails the test
# labels.PROGRAM.LABEL: a renamed test cannot silently lose its label.
function(k6_not_under_wine program label)
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${program}_${label}_labels.cmake)
  set(_body "set(_k6_unmatched)\n")
  foreach(pattern IN LISTS ARGN)
    string(APPEND _body "set(_k6_hit 0)\n"
      "foreach(_k6_t IN LISTS ${program}_TESTS)\n")
    if(pattern MATCHES "^(.*)\\.\\*$")
      string(APPEND _body "  string(FIND \"\${_k6_t}\" \"${CMAKE_MATCH_1}.\" _k6_at)\n"
        "  if(_k6_at EQUAL 0)\n")
    else()
      string(APPEND _body "  if(_k6_t STREQUAL \"${pattern}\")\n")
    endif()
    string(APPEND _body
      "    set_tests_properties(\"\${_k6_t}\" PROPERTIES LABELS \"${label};not_under_wine\")\n"
      "    set(_k6_hit 1)\n  endif()\nendforeach()\n"
      "if(NOT _k6_hit)\n  list(APPEND _k6_unmatched \"${pattern}\")\nendif()\n")
  endforeach()
  if(NOT WIN32)
    string(APPEND _body "if(${program}_TESTS)\n"
      "  add_test(labels.${program}.${label} \"${CMAKE_COMMAND}\" -E echo\n"
      "    \"${label}: no test of ${program} is named \${_k6_unmatched}\")\n"
      "  if(_k6_unmatched)\n"
      "    set_tests_properties(labels.${program}.${label} PROPERTIES WILL_FAIL TRUE)\n"
      "  endif()\nendif()\n")
  endif()
  file(GENERATE OUTPUT ${_script} CONTENT "${_body}")
  # After the include file of gtest_discover_tests, which defines ${program}_TESTS.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_script})
endfunction()
