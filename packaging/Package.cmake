# The Debian package: `make package` (cpack's DEB generator).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME unfogwinder)
set(CPACK_PACKAGE_VENDOR "The Unfogwinder developers")
set(CPACK_PACKAGE_CONTACT "The Unfogwinder developers <unfogwinder@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Decrypt .fogwound files from the system tray or the command line")
set(CPACK_PACKAGE_DESCRIPTION
    "Unfogwinder opens .fogwound files: gzip-compressed tar archives encrypted with\nAES-256-CBC under a password. It lives in the system tray, and unfogwinder-cli is\nthe same engine for terminals and scripts.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/unfogwinder/unfogwinder")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(UFW_BUILD_GUI)
  # Beside the linked libraries' packages: Qt's platform plugins beyond X11, and the
  # desktop's caches, are used at run time without being linked.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, shared-mime-info, desktop-file-utils, hicolor-icon-theme")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianLayout.cmake)
include(CPack)
