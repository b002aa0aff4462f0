# The desktop file and the AppStream metadata as the distributions' validators see them.
if(UFW_BUILD_GUI)
  find_program(UFW_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  find_program(UFW_APPSTREAMCLI appstreamcli REQUIRED)
  add_test(NAME desktop_file_validate
           COMMAND ${UFW_DESKTOP_FILE_VALIDATE} ${CMAKE_SOURCE_DIR}/resources/${UFW_BUNDLE_IDENTIFIER}.desktop
                   ${CMAKE_SOURCE_DIR}/resources/${UFW_BUNDLE_IDENTIFIER}DecryptHere.desktop)
  add_test(NAME appstream_validate COMMAND ${UFW_APPSTREAMCLI} validate --no-net ${UFW_METAINFO})
  set_tests_properties(desktop_file_validate appstream_validate PROPERTIES LABELS "desktop")
endif()
