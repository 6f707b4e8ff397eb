# The Debian package: `cpack -G DEB` in the build folder packs what
# `cmake --install` installs (the programs with their manual pages, the
# translations, the udev rule, the desktop entry, its icons and metainfo, the
# licence and the changelog) under the prefix /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wzk-station)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kalvimo")
set(CPACK_PACKAGE_CONTACT "Kalvimo calibration station <wzk-station@kalvimo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calibration station for hand torque tools after DIN EN ISO 6789")
# The extended description; cpack puts the summary above it as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The station calibrates torque wrenches and torque screwdrivers with a torque
tester of the WZK family on USB: zeroing, preloading and measurements at 20,
60 and 100 % of the tool's maximum torque in each direction of rotation, each
value judged at once against the permissible deviation of the standard.
.
Finished runs are stored in an SQLite database with all measured values and
a raw torque log, and a German/English calibration certificate is written as
a PDF. wzk_gui is the window, wzk_cli the command line; both work in a
per-user station directory when started from the desktop menu.")
# The programs ship without debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Absolute destinations (the udev rules directory) go into the package too,
# not onto the machine that builds it.
set(CPACK_SET_DESTDIR ON)
# A package's udev rule belongs where udev reads packaged rules, never in the
# administrator's /etc/udev/rules.d, where a local install puts it.
if(IS_ABSOLUTE "${WZK_UDEV_RULES_DIR}" AND NOT WZK_UDEV_RULES_DIR MATCHES "^/(usr/)?lib/")
  set(WZK_PACKAGE_UDEV_RULES_DIR /usr/lib/udev/rules.d)
  set(WZK_LOCAL_UDEV_RULES_DIR "${WZK_UDEV_RULES_DIR}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wzk_package_udev.cmake.in ${CMAKE_BINARY_DIR}/wzk_package_udev.cmake @ONLY)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/wzk_package_udev.cmake)
elseif(IS_ABSOLUTE "${WZK_UDEV_RULES_DIR}")
  set(WZK_PACKAGE_UDEV_RULES_DIR "${WZK_UDEV_RULES_DIR}")
else()
  set(WZK_PACKAGE_UDEV_RULES_DIR "/usr/${WZK_UDEV_RULES_DIR}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The shared libraries the programs load, by their Debian 12 packages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libsqlite3-0, libpq5, libcairo2, libfontconfig1, libusb-1.0-0, libconfuse2, libfltk1.3, libxml2")
# The certificate is opened with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# Manual pages and the changelog are installed compressed, as Debian expects,
# without a time stamp so that the package is reproducible.
find_program(GZIP gzip REQUIRED)
set(wzk_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/wzk-station)
set(wzk_compressed)
foreach(page wzk_cli.1 wzk_gui.1 changelog)
  if(page STREQUAL changelog)
    set(source ${CMAKE_SOURCE_DIR}/packaging/changelog)
  else()
    set(source ${CMAKE_SOURCE_DIR}/packaging/man/${page})
  endif()
  set(gz ${CMAKE_BINARY_DIR}/packaging/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "'${GZIP}' -9n -c \"$1\" > \"$2\"" gzip ${source} ${gz}
    DEPENDS ${source} VERBATIM)
  list(APPEND wzk_compressed ${gz})
endforeach()
add_custom_target(wzk_compressed_docs ALL DEPENDS ${wzk_compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/wzk_cli.1.gz ${CMAKE_BINARY_DIR}/packaging/wzk_gui.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${wzk_doc_dir})
include(CPack)
