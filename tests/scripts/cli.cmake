# End-to-end tests of unfogwinder-cli (tests/cli/cli_e2e.py), one test per group.
find_program(UFW_PYTHON3 python3 REQUIRED)
foreach(group Decrypt PasswordSources BadInput Interrupt Deletion ProgressAndLogging Info List RealArchives Destination
              Defaults Usage ResourceLimits Escaping SeveralFiles StandardInput ToStdout Verbose)
  add_test(NAME cli_e2e_${group}
           COMMAND ${UFW_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/cli/cli_e2e.py
                   --cli $<TARGET_FILE:unfogwinder-cli> --version ${PROJECT_VERSION} ${group})
  set_tests_properties(cli_e2e_${group} PROPERTIES LABELS "cli;e2e" TIMEOUT 300)
endforeach()
# The groups that decrypt (results, refusals, kill -9 and signals, parallel jobs) once more
# with one writer thread and with several: the runs above use the default number, which
# depends on the machine's cores.
foreach(group Decrypt BadInput Interrupt Deletion RealArchives Destination SeveralFiles StandardInput Verbose)
  foreach(jobs 1 4)
    add_test(NAME cli_e2e_${group}_jobs${jobs}
             COMMAND ${UFW_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/cli/cli_e2e.py
                     --cli $<TARGET_FILE:unfogwinder-cli> --version ${PROJECT_VERSION} --jobs ${jobs} ${group})
    set_tests_properties(cli_e2e_${group}_jobs${jobs} PROPERTIES LABELS "cli;e2e" TIMEOUT 300)
  endforeach()
endforeach()

# The unit tests raise GLib and Qt messages themselves.
if(TARGET ufw_cli_tests)
  target_link_libraries(ufw_cli_tests PRIVATE PkgConfig::GIO Qt6::Core)
endif()
