# Configures tests/subproject (the reasoner by add_subdirectory) and checks
# that it generates, linking ZOR_BBN::ZOR_BBN_dll, and that its ctest holds
# its own test alone.
#   cmake -DSOURCE=<repository> -DWORK=<scratch folder> -P check.cmake
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}/tests/subproject" -B "${WORK}"
    "-DZOR_SOURCE=${SOURCE}" -DZOR_BUILD_FRONTEND=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the station's project does not configure:\n${out}\n${err}")
endif()
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N --test-dir "${WORK}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Test +#1: station_own_test\n" OR NOT out MATCHES "Total Tests: 1\n")
  message(FATAL_ERROR "the station's ctest holds more than its own test:\n${out}")
endif()
message(STATUS "by add_subdirectory: ZOR_BBN::ZOR_BBN_dll links, and the reasoner's tests stay out")
