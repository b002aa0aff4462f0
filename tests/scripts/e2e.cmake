# End-to-end tests of the tray application under Xvfb (tests/e2e/tray_e2e.py):
# one run with the icon in a tray (trayer), one with our own status window and a
# real XDND drop on it. They need the whole display stack, so they run alone.
if(UFW_BUILD_GUI AND TARGET unfogwinder)
  add_executable(ufw_xdnd_drop_helper ${CMAKE_CURRENT_SOURCE_DIR}/e2e/XdndDropHelper.cpp)
  target_link_libraries(ufw_xdnd_drop_helper PRIVATE Qt6::Widgets ufw_warnings)

  foreach(mode button window)
    add_test(NAME e2e.tray_${mode}
             COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tray_e2e.py
                     --mode ${mode}
                     --app $<TARGET_FILE:unfogwinder>
                     --drop-helper $<TARGET_FILE:ufw_xdnd_drop_helper>
                     --examples ${CMAKE_SOURCE_DIR}/examples
                     --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
                     --fixture-cache ${CMAKE_BINARY_DIR}/e2e-fixtures)
    set_tests_properties(e2e.tray_${mode} PROPERTIES LABELS "e2e" TIMEOUT 600 RUN_SERIAL TRUE)
  endforeach()
endif()

# The tray application on the desktops users have (tests/e2e/tray_desktop_e2e.py):
# panels at every screen edge, a dark panel, no tray, the first click, a hand-over
# while the menu is open, an early SIGTERM, SIGTERM while the folder chooser is
# open, Decrypt File… from the menu, a wrong password, and the file manager's
# "Decrypt Here" with and without a running instance.
if(UFW_BUILD_GUI AND TARGET unfogwinder)
  foreach(case edge-top edge-bottom edge-left edge-right dark-panel light-panel no-tray sigterm-no-tray first-click
               handover-menu-open wrong-password sigterm-chooser-open
               decrypt-file-menu decrypt-here decrypt-here-first-start)
    add_test(NAME e2e.tray_desktop.${case}
             COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/tray_desktop_e2e.py
                     --case ${case}
                     --app $<TARGET_FILE:unfogwinder>
                     --examples ${CMAKE_SOURCE_DIR}/examples
                     --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
                     --decrypt-here ${CMAKE_SOURCE_DIR}/resources/${UFW_BUNDLE_IDENTIFIER}DecryptHere.desktop)
    set_tests_properties(e2e.tray_desktop.${case} PROPERTIES LABELS "e2e" TIMEOUT 180 RUN_SERIAL TRUE)
  endforeach()
endif()
