# Makes the import library for Microsoft's linker once more, by the build's
# own rule (MAKE), in a folder of another name and depth with a copy of the
# .def, and compares it byte for byte with the one the build made (BUILT):
# nothing of the build folder's path may end up in the file.
# Called with DLLTOOL, MACHINE, DEF, DLL, BUILT, MAKE and WORK.
file(REMOVE_RECURSE "${WORK}")
set(folder "${WORK}/elsewhere/deeper")
file(MAKE_DIRECTORY "${folder}")
file(COPY "${DEF}" DESTINATION "${folder}")
get_filename_component(def_name "${DEF}" NAME)
get_filename_component(lib_name "${BUILT}" NAME)
execute_process(COMMAND "${CMAKE_COMMAND}" "-DDLLTOOL=${DLLTOOL}" "-DMACHINE=${MACHINE}"
  "-DDEF=${folder}/${def_name}" "-DDLL=${DLL}" "-DOUTPUT=${folder}/${lib_name}" -P "${MAKE}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the import library could not be made in ${folder}")
endif()
file(SHA256 "${BUILT}" built)
file(SHA256 "${folder}/${lib_name}" again)
if(NOT built STREQUAL again)
  message(FATAL_ERROR "${lib_name} made in ${folder} differs from ${BUILT}")
endif()
message(STATUS "${lib_name}: the same bytes from another folder")
