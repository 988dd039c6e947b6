# The release zip as an integrator gets it: made by cpack from this build,
# unpacked, tests/consumer configured against its CMake package with the
# MinGW toolchain (find_package(ZOR_BBN CONFIG), the package found by
# ZOR_BBN_DIR, as a cross build names it), built, and run under Wine with the
# DLL from the zip; then the zip's zor.exe finds the DLL beside it. Called
# with BUILD (this build tree), SOURCE, TOOLCHAIN, WINE, VERSION, SYSTEM
# (win64 or win32) and WORK.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

run("cpack" "${CMAKE_CPACK_COMMAND}" --config "${BUILD}/CPackConfig.cmake" -G ZIP -B "${WORK}/zip")
set(top "ZOR_BBN-${VERSION}-${SYSTEM}")
run("unpacking" "${CMAKE_COMMAND}" -E chdir "${WORK}" "${CMAKE_COMMAND}" -E tar xf "${WORK}/zip/${top}.zip")
set(tree "${WORK}/${top}")

run("configuring the consumer" "${CMAKE_COMMAND}" -S "${SOURCE}/tests/consumer" -B "${WORK}/consumer"
  "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" -DCMAKE_BUILD_TYPE=Release
  "-DZOR_BBN_DIR=${tree}/lib/cmake/ZOR_BBN")
if(NOT run_output MATCHES "by its CMake package: ${tree}/lib/cmake/ZOR_BBN")
  message(FATAL_ERROR "the consumer did not take the zip's package:\n${run_output}")
endif()
run("building the consumer" "${CMAKE_COMMAND}" --build "${WORK}/consumer")

execute_process(COMMAND "${CMAKE_COMMAND}" -DWINE=${WINE} "-DPROGRAM=${WORK}/consumer/consumer.exe"
  "-DLIBRARY=${tree}/bin/ZOR_BBN_dll.dll" "-DMODEL=Z:${tree}/share/ZOR_BBN/example3x3.csv"
  "-DEXPECTED=${SOURCE}/tests/consumer/expected.txt" "-DWORK=${WORK}/run"
  -P "${SOURCE}/tests/windows/run_consumer.cmake" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer built against the zip's package did not run as expected")
endif()

run("the zip's zor.exe" ${WINE} "${tree}/bin/zor.exe" --version)
if(NOT run_output MATCHES "zor ${VERSION}\nlibrary [^\n]*ZOR_BBN_dll.dll")
  message(FATAL_ERROR "the zip's zor.exe --version said:\n${run_output}")
endif()
message(STATUS "the zip's CMake package, DLL and zor.exe work")
