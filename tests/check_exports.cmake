# The export table of both deliverables: exactly the ten calls, and nothing
# of the system's internals.
#
#   cmake -DNM=<nm> -DLIBRARY=<libZOR_BBN_dll.so> -DPROGRAM=<ZOR_test> -P check_exports.cmake
#
# An executable's table also carries what the linker and the C runtime put
# there (_start, _end and their kin); those names are let through for both
# files, and nothing else.

cmake_policy(VERSION 3.25)

set(calls
  ZOR_BBN_Library_Init
  ZOR_BBN_Library_getSize
  ZOR_BBN_Library_Finalize
  ZOR_BBN_Library_getComponents_Fast
  ZOR_BBN_Library_getTests_Fast
  ZOR_BBN_Library_getComponents_All
  ZOR_BBN_Library_getTests_All
  ZOR_BBN_Library_addEvidences
  ZOR_BBN_Library_removeEvidences
  ZOR_BBN_Library_getStrategies_All)
list(SORT calls)

set(toolchain_names
  _start _init _fini _IO_stdin_used __bss_start _edata _end __data_start data_start
  __dso_handle __libc_csu_init __libc_csu_fini)

set(failed FALSE)

function(check_file label file)
  execute_process(COMMAND ${NM} -D --defined-only ${file}
    OUTPUT_VARIABLE table ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${label}: ${NM} failed on ${file}: ${err}")
    set(failed TRUE PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(exported)
  set(unexpected)
  foreach(line IN LISTS lines)
    # "<address> <type> <name>"; a name may carry a version ("name@@VER").
    if(NOT line MATCHES "^[0-9A-Fa-f]* *[A-Za-z] ([^ @]+)")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(name IN_LIST calls)
      list(APPEND exported "${name}")
    elseif(NOT name IN_LIST toolchain_names)
      list(APPEND unexpected "${name}")
    endif()
  endforeach()
  list(SORT exported)
  if(NOT "${exported}" STREQUAL "${calls}")
    message(SEND_ERROR "${label}: exports [${exported}], expected the ten calls [${calls}]")
    set(failed TRUE PARENT_SCOPE)
  endif()
  if(unexpected)
    message(SEND_ERROR "${label}: exports names beyond the ten calls: ${unexpected}")
    set(failed TRUE PARENT_SCOPE)
  endif()
endfunction()

check_file("shared library" "${LIBRARY}")
check_file("test program" "${PROGRAM}")
if(failed)
  message(FATAL_ERROR "export table check failed")
endif()
message(STATUS "both deliverables export exactly the ten calls")
