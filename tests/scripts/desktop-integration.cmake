if(UFW_BUILD_GUI)
  find_program(UFW_UPDATE_MIME_DATABASE update-mime-database)
  find_program(UFW_GIO gio)
  if(UFW_UPDATE_MIME_DATABASE AND UFW_GIO)
    add_test(NAME desktop_integration
             COMMAND ${CMAKE_SOURCE_DIR}/tests/tray/desktop-integration.sh ${CMAKE_SOURCE_DIR})
    set_tests_properties(desktop_integration PROPERTIES LABELS "gui;desktop")
  endif()
endif()
