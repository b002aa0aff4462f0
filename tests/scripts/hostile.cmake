# Hostile archives end to end through unfogwinder-cli (tests/hostile/hostile_e2e.py):
# once as the user running the tests and, when that is root (CI), once as nobody; each
# with one writer thread and with several.
find_program(UFW_PYTHON3 python3 REQUIRED)
foreach(identity current nobody)
  foreach(jobs 1 4)
    add_test(NAME hostile_e2e_${identity}_jobs${jobs}
             COMMAND ${UFW_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/hostile/hostile_e2e.py
                     --cli $<TARGET_FILE:unfogwinder-cli> --as-user ${identity} --jobs ${jobs})
    set_tests_properties(hostile_e2e_${identity}_jobs${jobs} PROPERTIES LABELS "hostile;e2e" TIMEOUT 600)
  endforeach()
endforeach()
