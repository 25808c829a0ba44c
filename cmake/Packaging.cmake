# The Debian package: the programs and help.pdf in one folder (the server starts its companions
# from its own folder, K6_help_open looks for help.pdf beside itself), a launcher on PATH, a
# desktop entry and the logo as its icon. `./k6 package` builds it; the unit simulator stays out,
# it is a development tool.

set(K6_INSTALL_BIN_DIR opt/k6/bin)

# Programs that exist in this tree; the others arrive with their folders.
set(K6_PACKAGED_PROGRAMS)
foreach(program K6_Server K6_cmd_proc Spaceguard K6_help_open k6_sync k6_plantd)
  if(TARGET ${program})
    list(APPEND K6_PACKAGED_PROGRAMS ${program})
  endif()
endforeach()

add_subdirectory(packaging)

# Everything the package holds, and nothing else (no simulator, tests or benchmarks).
add_custom_target(k6_package_contents
  DEPENDS ${K6_PACKAGED_PROGRAMS} k6_desktop_icon k6_package_changelog)

if(K6_PACKAGED_PROGRAMS)
  install(TARGETS ${K6_PACKAGED_PROGRAMS} RUNTIME DESTINATION ${K6_INSTALL_BIN_DIR})
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/docs/CMakeLists.txt)
  # The manual is built by whatever targets the docs folder defines, into the programs' folder.
  get_property(_k6_docs_targets DIRECTORY ${CMAKE_SOURCE_DIR}/docs PROPERTY BUILDSYSTEM_TARGETS)
  if(_k6_docs_targets)
    add_dependencies(k6_package_contents ${_k6_docs_targets})
    install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/help.pdf DESTINATION ${K6_INSTALL_BIN_DIR}
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endif()

if(TARGET k6_plantd)
  # The plant view's service; packages start no units, so it stays off until enabled.
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/k6-plantd.service DESTINATION lib/systemd/system
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

if(TARGET K6_Server)
  # The launcher: an absolute link, as links between top-level folders should be. The server
  # still finds its companions, since its own folder comes from the resolved executable.
  set(_k6_launcher ${CMAKE_BINARY_DIR}/packaging/launcher/K6_Server)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/launcher)
  file(CREATE_LINK /${K6_INSTALL_BIN_DIR}/K6_Server ${_k6_launcher} SYMBOLIC)
  install(FILES ${_k6_launcher} DESTINATION usr/bin)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/k6-server.desktop DESTINATION usr/share/applications)
  # Spaceguard can be started by hand too, from the menu; it has no command on PATH.
  if(TARGET Spaceguard)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/k6-spaceguard.desktop
      DESTINATION usr/share/applications)
  endif()
  foreach(size ${K6_ICON_SIZES})
    install(FILES ${K6_ICON_DIR}/${size}/k6-server.png
      DESTINATION usr/share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# The licence, the changelog and why the programs live under /opt, where Debian packages look.
set(_k6_doc_permissions PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${K6_CHANGELOG_GZ}
  DESTINATION usr/share/doc/k6 ${_k6_doc_permissions})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/k6.lintian-overrides
  DESTINATION usr/share/lintian/overrides RENAME k6 ${_k6_doc_permissions})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME k6)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ORVEL)
set(CPACK_PACKAGE_CONTACT "K6 developers <k6@orvel.co.jp>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "camera inspection of sheets on a collating machine")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "K6_Server serves the camera units of the machine's stations, shows them live,
runs inspection jobs and keeps their history with the NG pictures.
K6_cmd_proc exports and prints records, Spaceguard deletes old history,
K6_help_open opens the operator's manual and k6_sync feeds a plant's
PostgreSQL database with the line's runs, NG pictures and operation log.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# `k6 package` repacks the data with gzip (see drop_folder_entry there).
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries come from the binaries; what they reach only at run time is listed here:
# the glyphs the Japanese texts are drawn with, Qt's own texts in Japanese (the print dialog,
# context menus), and xdg-open for the manual and the folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, xdg-utils")
# psql, to set up and look into a plant database that k6_sync feeds.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pdf-viewer, postgresql-client")
set(CPACK_STRIP_FILES ON)
# Only what the package lists; the programs are built beforehand by k6_package_contents.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};K6;ALL;/")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
include(CPack)

# What `./k6 demo` runs: the programs with their manual, and the unit simulator; no tests.
add_custom_target(k6_demo DEPENDS k6_package_contents)
if(TARGET k6_unit_sim)
  add_dependencies(k6_demo k6_unit_sim)
endif()
# The demo reads its run's times with the storm report's --print-task.
if(TARGET k6_storm_report)
  add_dependencies(k6_demo k6_storm_report)
endif()
