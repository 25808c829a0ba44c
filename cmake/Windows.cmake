# Windows only, after every folder: the operator's programs are GUI executables (no console
# window beside them), the simulator, the tools and the tests stay console programs, and every
# executable carries the manifest that declares it long-path aware.

foreach(program K6_Server K6_cmd_proc Spaceguard K6_help_open)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES WIN32_EXECUTABLE ON)
  endif()
endforeach()

function(_k6_executables_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _k6_executables_in(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

_k6_executables_in(${CMAKE_SOURCE_DIR} _k6_all_executables)
foreach(exe ${_k6_all_executables})
  target_sources(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/packaging/windows/k6.rc)
endforeach()
set_property(SOURCE ${CMAKE_SOURCE_DIR}/packaging/windows/k6.rc APPEND PROPERTY
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/windows/k6.manifest)

# GUI or console subsystem and the manifest, read from the executables themselves.
if(K6_BUILD_TESTS)
  add_test(NAME windows.executables
    COMMAND ${CMAKE_SOURCE_DIR}/tools/windows/check_binaries.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endif()

# The installer, built from this build and installed and uninstalled under Wine.
if(K6_BUILD_TESTS AND TARGET K6_Server)
  add_test(NAME windows.installer
    COMMAND ${CMAKE_SOURCE_DIR}/tools/windows/installer_test.sh ${QT6_INSTALL_PREFIX} ${CMAKE_BINARY_DIR})
  set_tests_properties(windows.installer PROPERTIES TIMEOUT 900 RUN_SERIAL ON)
endif()
