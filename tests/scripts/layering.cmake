# The engine's dependency rule on the include graph (scripts/check-layering):
# stages include only the stages below them and no other stage's private
# headers; the layers above use the engine through job/. The self-test makes
# sure the check still catches each kind of violation.
find_program(UFW_PYTHON3 python3 REQUIRED)
add_test(NAME layering COMMAND ${UFW_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/check-layering ${CMAKE_SOURCE_DIR})
add_test(NAME layering_self_test COMMAND ${UFW_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/check-layering --self-test)
set_tests_properties(layering layering_self_test PROPERTIES LABELS "unit;layering" TIMEOUT 60)
