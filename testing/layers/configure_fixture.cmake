# Configures the layering fixture with one planted fault and checks the outcome: with EXPECT
# empty the configure must pass; otherwise it must fail with output that matches EXPECT.
file(REMOVE_RECURSE ${BUILD})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${BUILD} -G ${GENERATOR}
    -DZQR_LAYER_CHECK=${CHECK} -DPLANT=${PLANT}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
# CMake indents and may wrap the lines of a message: compare on single spaces.
string(REGEX REPLACE "[ \t\r\n]+" " " text "${out} ${err}")
if(EXPECT STREQUAL "")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the fixture (plant ${PLANT}) should configure, but:\n${out}${err}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "the fixture (plant ${PLANT}) configured; the check should have failed with: ${EXPECT}")
  endif()
  if(NOT text MATCHES "${EXPECT}")
    message(FATAL_ERROR "the check failed without saying \"${EXPECT}\":\n${out}${err}")
  endif()
endif()
