# What a distribution and its users get: the installed tree, the manual pages, the
# shell completions and (as root, with a GUI build) the Debian package.
set(UFW_PACKAGING_TESTS ${CMAKE_SOURCE_DIR}/tests/packaging)

add_test(NAME install_tree
         COMMAND ${UFW_PACKAGING_TESTS}/install-tree.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${CMAKE_INSTALL_PREFIX}
                 ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBEXECDIR} ${CMAKE_INSTALL_DATADIR} ${CMAKE_INSTALL_MANDIR}
                 ${UFW_BUILD_GUI})
# cmake --install writes the build tree's install_manifest.txt.
set_tests_properties(install_tree PROPERTIES LABELS "packaging" RESOURCE_LOCK ufw_install_manifest)

add_test(NAME man_pages COMMAND ${UFW_PACKAGING_TESTS}/man-pages.sh ${UFW_MAN_OUTPUTS})
add_test(NAME shell_completions
         COMMAND ${UFW_PACKAGING_TESTS}/completions.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE_DIR:unfogwinder-cli>)
set_tests_properties(man_pages shell_completions PROPERTIES LABELS "packaging")

if(UFW_BUILD_GUI)
  # Builds both packages as a distribution does (a build folder of its own) and
  # installs them into a clean Debian root of its own; skipped (77) when not root,
  # except in CI, which runs as root.
  add_test(NAME debian_package COMMAND ${UFW_PACKAGING_TESTS}/package.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  set_tests_properties(debian_package PROPERTIES LABELS "packaging" TIMEOUT 1800 SKIP_RETURN_CODE 77
                       RESOURCE_LOCK ufw_debian_package)
endif()
