# Builds no_runtime_consumer.c as a program of Microsoft's toolchain would be
# built, by clang for TARGET (i686- or x86_64-pc-windows-msvc) with FLAGS,
# links it by lld-link with its default options against the import library
# IMPORT_LIBRARY and a KERNEL32 import library made from KERNEL32_DEF, runs
# it with the DLL (LIBRARY) beside it on MODEL, and compares what it prints,
# line ends aside, with the outputs of ZOR_test's calls (EXPECTED) plus that
# of removeEvidences, which the program makes before Finalize.
# Called with CLANG, LLD_LINK, DLLTOOL, TARGET, MACHINE (i386 or
# i386:x86-64), FLAGS (a list, may be empty), SOURCE, INCLUDE,
# IMPORT_LIBRARY, LIBRARY, KERNEL32_DEF, WINE (empty on Windows), MODEL,
# EXPECTED and WORK.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
endfunction()

# The 64-bit names carry no stdcall decoration.
file(READ "${KERNEL32_DEF}" def)
if(NOT MACHINE STREQUAL "i386")
  string(REGEX REPLACE "@[0-9]+" "" def "${def}")
endif()
file(WRITE "${WORK}/kernel32.def" "${def}")
run("KERNEL32 import library" "${DLLTOOL}" -m ${MACHINE} -k -d kernel32.def -l kernel32.lib)

run("compiling ${SOURCE}" "${CLANG}" --target=${TARGET} ${FLAGS} -c -O2 -ffreestanding -fno-builtin
  -Wall -Wextra -Wshadow -Werror "-I${INCLUDE}" "${SOURCE}" -o consumer.obj)
run("linking by ${IMPORT_LIBRARY}" "${LLD_LINK}" /nologo /entry:consumer_start /subsystem:console
  /nodefaultlib /out:consumer.exe consumer.obj "${IMPORT_LIBRARY}" kernel32.lib)

file(COPY "${LIBRARY}" DESTINATION "${WORK}")
execute_process(COMMAND ${WINE} "${WORK}/consumer.exe" "${MODEL}" WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE err)
string(REPLACE "\r\n" "\n" output "${output}")
file(READ "${EXPECTED}" expected)
# removeEvidences answers "0,\n" just before Finalize's own "0,\n".
string(REGEX REPLACE "0,\n$" "0,\n0,\n" expected "${expected}")
if(NOT rc EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "consumer.exe (${TARGET} ${FLAGS}) exited ${rc}:\n${output}${err}\nexpected:\n${expected}")
endif()
message(STATUS "consumer.exe (${TARGET} ${FLAGS}): the ten calls answered as expected")
