# Second process of the single-instance tests (core tests and the launcher's end-to-end test).
add_executable(ufw_single_instance_peer ${CMAKE_CURRENT_SOURCE_DIR}/launcher/peer/SingleInstancePeer.cpp)
target_link_libraries(ufw_single_instance_peer PRIVATE ufw_single_instance ufw_warnings)
if(TARGET ufw_core_tests)
  add_dependencies(ufw_core_tests ufw_single_instance_peer)
  target_compile_definitions(ufw_core_tests PRIVATE
    UFW_SINGLE_INSTANCE_PEER="$<TARGET_FILE:ufw_single_instance_peer>")
  # The login-item tests read entries back with GLib's desktop-entry parser.
  target_link_libraries(ufw_core_tests PRIVATE PkgConfig::GIO)
endif()

if(TARGET unfogwinder-launch-at-login)
  if(TARGET ufw_launcher_tests)
    target_link_libraries(ufw_launcher_tests PRIVATE ufw_launcher)
    # The build-tree case looks at both programs where the build puts them.
    add_dependencies(ufw_launcher_tests unfogwinder-launch-at-login unfogwinder)
  endif()
  # Installs the launcher into a temporary prefix beside a stand-in main program
  # and runs it in each of its cases.
  add_test(NAME launcher.install_and_start_cases
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/launcher/launcher-install-test.sh
                   ${CMAKE_BINARY_DIR} $<TARGET_FILE:ufw_single_instance_peer>)
  set_tests_properties(launcher.install_and_start_cases PROPERTIES LABELS "launcher;e2e" TIMEOUT 120)
endif()
