# Starts the Wine session the Windows tests run in: a wine server that stays
# up between the tests (LINGER seconds after the last program ends), and the
# prefix made or brought up to date by wineboot. Called with WINE, WINESERVER,
# LINGER and LOG (a file for Wine's own output).
#
# Both run with their output sent to LOG, not to ctest: the server and the
# Windows services that wineboot starts outlive this step, and ctest would
# wait for them if they held its output pipe.
# A server already running for the prefix (an earlier run, or the CI
# script's) refuses a second one; that one is used then.
if(WINESERVER)
  execute_process(COMMAND "${WINESERVER}" -p${LINGER}
                  OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}" TIMEOUT 60)
endif()
execute_process(COMMAND "${WINE}" wineboot --init
                OUTPUT_FILE "${LOG}.boot" ERROR_FILE "${LOG}.boot" RESULT_VARIABLE rc TIMEOUT 240)
if(NOT rc EQUAL 0)
  file(READ "${LOG}.boot" text)
  message(FATAL_ERROR "wineboot --init failed (${rc}):\n${text}")
endif()
message(STATUS "Wine prefix $ENV{WINEPREFIX} is up")
