# Runs the test program on the built-in 3x3 example in a fresh working
# folder and prints the nine output files. Called by the run_example target
# with ZOR_TEST (the program), MODEL (the model file), WORK (a folder to use)
# and EXCHANGE (the exchange directory the program was built with).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/${EXCHANGE}")
set(dir "${WORK}/${EXCHANGE}")
file(WRITE "${dir}/ZOR_BBN_Library_Init_input.txt" "${MODEL}")
foreach(call getSize getComponents_All getTests_All getComponents_Fast getTests_Fast Finalize)
  file(WRITE "${dir}/ZOR_BBN_Library_${call}_input.txt" "")
endforeach()
# Test T2 passed; then ask strategy 3 for the next test.
file(WRITE "${dir}/ZOR_BBN_Library_addEvidences_input.txt" "P:1\n")
file(WRITE "${dir}/ZOR_BBN_Library_getStrategies_All_input.txt" "3\n")
file(WRITE "${WORK}/no-key.txt" "\n")

execute_process(COMMAND "${ZOR_TEST}" WORKING_DIRECTORY "${WORK}"
                INPUT_FILE "${WORK}/no-key.txt" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ZOR_test exited with ${rc}")
endif()

set(captions
  "Init: load ${MODEL} and run the engine on no evidence"
  "getSize: components and tests"
  "getComponents_All: name, a-priori and P(good) of each component, no evidence"
  "getTests_All: outcome and P(pass) of each test, no evidence"
  "addEvidences: record P:1 (test T2 passed)"
  "getStrategies_All: strategy 3 candidates (test, expected distance)"
  "getComponents_Fast: P(good) of each component after the evidence"
  "getTests_Fast: P(pass) of each test after the evidence"
  "Finalize: forget the model")
set(calls Init getSize getComponents_All getTests_All addEvidences getStrategies_All
          getComponents_Fast getTests_Fast Finalize)
foreach(i RANGE 8)
  list(GET calls ${i} call)
  list(GET captions ${i} caption)
  file(READ "${dir}/ZOR_BBN_Library_${call}_output.txt" text)
  message("== ${caption}\n${text}")
endforeach()
