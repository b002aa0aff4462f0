# End-to-end test of the preferences window under Xvfb (tests/e2e/preferences_e2e.py),
# on the tray test's session helpers. The granted folders live in the build tree:
# the folder chooser refuses folders under /tmp.
if(UFW_BUILD_GUI AND TARGET unfogwinder AND TARGET unfogwinder-launch-at-login AND TARGET unfogwinder-cli)
  add_test(NAME e2e.preferences
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/preferences_e2e.py
                   --app $<TARGET_FILE:unfogwinder>
                   --launcher $<TARGET_FILE:unfogwinder-launch-at-login>
                   --cli $<TARGET_FILE:unfogwinder-cli>
                   --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
                   --work ${CMAKE_BINARY_DIR}/preferences-e2e-work)
  set_tests_properties(e2e.preferences PROPERTIES LABELS "e2e" TIMEOUT 300 RUN_SERIAL TRUE)
  # The same window at 1.6 times the font size: no text cut off (screenshots in e2e-artifacts).
  add_test(NAME e2e.preferences_large_font
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/preferences_e2e.py
                   --app $<TARGET_FILE:unfogwinder>
                   --launcher $<TARGET_FILE:unfogwinder-launch-at-login>
                   --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
                   --work ${CMAKE_BINARY_DIR}/preferences-e2e-work
                   --font-scale 1.6)
  set_tests_properties(e2e.preferences_large_font PROPERTIES LABELS "e2e" TIMEOUT 300 RUN_SERIAL TRUE)
  # And at 2.5 times: the rows and their buttons grow with the font.
  add_test(NAME e2e.preferences_very_large_font
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/preferences_e2e.py
                   --app $<TARGET_FILE:unfogwinder>
                   --launcher $<TARGET_FILE:unfogwinder-launch-at-login>
                   --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
                   --work ${CMAKE_BINARY_DIR}/preferences-e2e-work
                   --font-scale 2.5)
  set_tests_properties(e2e.preferences_very_large_font PROPERTIES LABELS "e2e" TIMEOUT 300 RUN_SERIAL TRUE)
  # Keyboard only, every key while a section or a row still opens or closes: nothing typed is lost.
  add_test(NAME e2e.preferences_keyboard
           COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/preferences_e2e.py
                   --app $<TARGET_FILE:unfogwinder>
                   --launcher $<TARGET_FILE:unfogwinder-launch-at-login>
                   --cli $<TARGET_FILE:unfogwinder-cli>
                   --artifacts ${CMAKE_BINARY_DIR}/e2e-artifacts
                   --work ${CMAKE_BINARY_DIR}/preferences-e2e-work
                   --keyboard)
  set_tests_properties(e2e.preferences_keyboard PROPERTIES LABELS "e2e" TIMEOUT 300 RUN_SERIAL TRUE)
endif()
