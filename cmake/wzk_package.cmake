# The Debian package: `cpack -G DEB` in the build folder packs what
# `cmake --install` installs (the programs, the udev rule, the desktop entry
# and its icon) under the prefix /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wzk-station)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_VENDOR "Kalvimo")
set(CPACK_PACKAGE_CONTACT "Kalvimo calibration station <station@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Calibration station for hand torque tools after DIN EN ISO 6789")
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
    "libc6, libstdc++6, libgcc-s1, libsqlite3-0, libcairo2, libfontconfig1, libusb-1.0-0, libconfuse2, libfltk1.3")
# The certificate is opened with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
