# Makes ZOR_BBN_dll.lib, the import library for Microsoft's linker, from the
# DLL's .def with LLVM's dlltool. Its members are short import records, which
# the linker expands itself, and three import descriptor objects without
# code, so a 32-bit program links it with /SAFESEH, its linker's default
# (MinGW's dlltool writes an object with code per call, not marked safe, and
# is refused there). Each member is named after the DLL alone: the file
# carries no path, and every build folder makes the same bytes.
# Called with DLLTOOL, MACHINE (i386 or i386:x86-64), DEF, DLL (the DLL's
# file name) and OUTPUT.
execute_process(COMMAND "${DLLTOOL}" -m "${MACHINE}" -d "${DEF}" -D "${DLL}" -l "${OUTPUT}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUTPUT} (${rc}): ${err}")
endif()
