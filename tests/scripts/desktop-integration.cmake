if(UFW_BUILD_GUI)
  find_program(UFW_UPDATE_MIME_DATABASE update-mime-database REQUIRED)
  find_program(UFW_UPDATE_DESKTOP_DATABASE update-desktop-database REQUIRED)
  find_program(UFW_GIO gio REQUIRED)
  add_test(NAME desktop_integration
           COMMAND ${CMAKE_SOURCE_DIR}/tests/tray/desktop-integration.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(desktop_integration PROPERTIES LABELS "gui;desktop" TIMEOUT 120)
endif()
