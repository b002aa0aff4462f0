# Hostile archives end to end through unfogwinder-cli (tests/hostile/hostile_e2e.py):
# once as the user running the tests and, when that is root (CI), once as nobody.
find_program(UFW_PYTHON3 python3 REQUIRED)
foreach(identity current nobody)
  add_test(NAME hostile_e2e_${identity}
           COMMAND ${UFW_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/hostile/hostile_e2e.py
                   --cli $<TARGET_FILE:unfogwinder-cli> --as-user ${identity})
  set_tests_properties(hostile_e2e_${identity} PROPERTIES LABELS "hostile;e2e" TIMEOUT 600)
endforeach()
