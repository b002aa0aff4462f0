# The Debian packages (cpack's DEB generator): unfogwinder-cli, the command line
# with its manual page and completions, and unfogwinder, the tray application and
# its desktop integration. `make package` builds them as a distribution would
# (packaging/build-debs: dpkg-buildflags, no update item); `cpack` in any build
# folder makes them from that build as it is.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME unfogwinder)
set(CPACK_PACKAGE_VENDOR "The Unfogwinder developers")
set(CPACK_PACKAGE_CONTACT "The Unfogwinder developers <unfogwinder@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/unfogwinder/unfogwinder")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Install components: cli; gui and launcher (the login launcher installs alone too),
# which go together into one package (the component group "tray").
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL cli)
if(UFW_BUILD_GUI)
  list(APPEND CPACK_COMPONENTS_ALL gui launcher)
endif()

# Descriptions: a synopsis, then the long text in lines of at most 80 columns.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME unfogwinder-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION
    "Decrypt .fogwound files on the command line
unfogwinder-cli decrypts, lists and inspects .fogwound files: gzip-compressed
tar archives encrypted with AES-256-CBC under a password, in both format
generations. It reads the password from a terminal, a file or standard input,
never from its arguments, and refuses archive entries that would reach outside
the destination. For terminals, scripts and servers; it needs no display.")
set(CPACK_DEBIAN_TRAY_PACKAGE_NAME unfogwinder)
set(CPACK_DEBIAN_TRAY_DESCRIPTION
    "Decrypt .fogwound files from the system tray
Unfogwinder opens .fogwound files: gzip-compressed tar archives encrypted with
AES-256-CBC under a password. It lives in the system tray: open a file with it
from the file manager (Open With, where Decrypt Here puts the result next to
the file) or drop it on its icon, type the password, and the files appear.
The command line for the same job is in the package unfogwinder-cli.")
# Beside the linked libraries' packages: Qt's platform plugins beyond X11, and the
# desktop's caches (their packages' triggers refresh them), are used at run time
# without being linked. The tray application does not run the command line.
set(CPACK_DEBIAN_TRAY_PACKAGE_RECOMMENDS "qt6-qpa-plugins, shared-mime-info, desktop-file-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_TRAY_PACKAGE_SUGGESTS "unfogwinder-cli")

# The changelog of both packages, from NEWS.md (a native package: changelog.gz).
set(UFW_DEBIAN_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_command(
  OUTPUT ${UFW_DEBIAN_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DNEWS=${CMAKE_SOURCE_DIR}/NEWS.md -DVERSION=${PROJECT_VERSION} -DFORMAT=debian-changelog
          -DOUTPUT=${UFW_DEBIAN_CHANGELOG} -DPACKAGE=unfogwinder "-DMAINTAINER=${CPACK_PACKAGE_CONTACT}"
          -P ${CMAKE_SOURCE_DIR}/packaging/News.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/NEWS.md ${CMAKE_SOURCE_DIR}/packaging/News.cmake
  COMMENT "Writing the packages' changelog from NEWS.md"
  VERBATIM)
add_custom_target(ufw_debian_changelog ALL DEPENDS ${UFW_DEBIAN_CHANGELOG})

# Read by DebianLayout.cmake, which puts each package's documentation in place.
set(CPACK_UFW_PACKAGES cli)
if(UFW_BUILD_GUI)
  list(APPEND CPACK_UFW_PACKAGES tray)
endif()
set(CPACK_UFW_PACKAGE_cli ${CPACK_DEBIAN_CLI_PACKAGE_NAME})
set(CPACK_UFW_PACKAGE_tray ${CPACK_DEBIAN_TRAY_PACKAGE_NAME})
set(CPACK_UFW_CHANGELOG ${UFW_DEBIAN_CHANGELOG})
set(CPACK_UFW_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianLayout.cmake)
include(CPack)
cpack_add_component(cli DISPLAY_NAME "unfogwinder-cli")
if(UFW_BUILD_GUI)
  cpack_add_component_group(tray DISPLAY_NAME "unfogwinder")
  cpack_add_component(gui GROUP tray)
  cpack_add_component(launcher GROUP tray)
endif()
