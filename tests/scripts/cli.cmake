# End-to-end tests of unfogwinder-cli (tests/cli/cli_e2e.py), one test per group.
find_program(UFW_PYTHON3 python3 REQUIRED)
foreach(group Decrypt PasswordSources BadInput Interrupt Deletion ProgressAndLogging Info List Defaults Usage)
  add_test(NAME cli_e2e_${group}
           COMMAND ${UFW_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/cli/cli_e2e.py
                   --cli $<TARGET_FILE:unfogwinder-cli> --version ${PROJECT_VERSION} ${group})
  set_tests_properties(cli_e2e_${group} PROPERTIES LABELS "cli;e2e" TIMEOUT 300)
endforeach()

# The unit tests raise GLib and Qt messages themselves.
if(TARGET ufw_cli_tests)
  target_link_libraries(ufw_cli_tests PRIVATE PkgConfig::GIO Qt6::Core)
endif()
