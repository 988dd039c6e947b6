# Runs the consumer program (tests/consumer/consumer.c) on a model, with the
# DLL copied beside it, and compares what it prints, line ends aside, with
# the expected text. Called with WINE (empty on Windows), PROGRAM, LIBRARY,
# MODEL (as the program names it), EXPECTED and WORK.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${PROGRAM}" "${LIBRARY}" DESTINATION "${WORK}")
get_filename_component(program "${PROGRAM}" NAME)
execute_process(COMMAND ${WINE} "${WORK}/${program}" "${MODEL}"
  WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" output "${output}")
file(READ "${EXPECTED}" expected)
if(NOT rc EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "${program} exited ${rc}:\n${output}${err}\nexpected:\n${expected}")
endif()
message(STATUS "${program}: the example's posteriors as expected")
