# Checks the export and import tables of the Windows deliverables, as
# x86_64-w64-mingw32-objdump -p prints them:
#   - exactly the ten calls are exported, by their plain names (no "_" or
#     "@n" decoration, nothing else such as DllMain);
#   - every exported address has a name (no export by ordinal only);
#   - only system DLLs are imported, so the compiler's runtime is linked in;
#   - both carry a version resource (resource type 16);
#   - the DLL's .def file lists exactly the ten calls.
# Called with OBJDUMP, DLL, PROGRAM (the two files) and DEF.
set(expected
  ZOR_BBN_Library_Finalize ZOR_BBN_Library_Init ZOR_BBN_Library_addEvidences
  ZOR_BBN_Library_getComponents_All ZOR_BBN_Library_getComponents_Fast
  ZOR_BBN_Library_getSize ZOR_BBN_Library_getStrategies_All
  ZOR_BBN_Library_getTests_All ZOR_BBN_Library_getTests_Fast
  ZOR_BBN_Library_removeEvidences)
list(SORT expected)
# The Windows API sets and CRTs a plain Windows machine carries.
set(system_dll_regex "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")

set(failures "")
foreach(file IN ITEMS "${DLL}" "${PROGRAM}")
  get_filename_component(shown "${file}" NAME)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}"
                  OUTPUT_VARIABLE dump ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${shown}: objdump failed (${rc}): ${err}\n")
    continue()
  endif()

  # The export section from its heading to the next table, for the log.
  string(FIND "${dump}" "The Export Tables" from)
  string(FIND "${dump}" "The Function Table" to)
  if(from EQUAL -1)
    string(APPEND failures "${shown}: no export table\n")
    continue()
  endif()
  if(to GREATER from)
    math(EXPR len "${to} - ${from}")
    string(SUBSTRING "${dump}" ${from} ${len} section)
  else()
    string(SUBSTRING "${dump}" ${from} -1 section)
  endif()
  message("== ${shown}\n${section}")

  string(REGEX MATCH "Export Address Table[ \t]+([0-9a-fA-F]+)" _ "${section}")
  set(addresses "${CMAKE_MATCH_1}")
  string(REGEX MATCH "\\[Name Pointer/Ordinal\\] Table[ \t]+([0-9a-fA-F]+)" _ "${section}")
  set(named "${CMAKE_MATCH_1}")
  if(addresses STREQUAL "" OR named STREQUAL "")
    string(APPEND failures "${shown}: export counts not found\n")
  else()
    math(EXPR addresses "0x${addresses}")
    math(EXPR named "0x${named}")
    if(NOT addresses EQUAL named)
      string(APPEND failures "${shown}: ${addresses} exported addresses but ${named} names\n")
    endif()
  endif()

  # Names: the lines "[   n] name" after "[Ordinal/Name Pointer] Table".
  string(FIND "${section}" "[Ordinal/Name Pointer] Table" at)
  set(names "")
  if(at EQUAL -1)
    string(APPEND failures "${shown}: no name table\n")
  else()
    string(SUBSTRING "${section}" ${at} -1 table)
    string(REGEX MATCHALL "\n[ \t]*\\[[ 0-9]+\\] [^\n]+" lines "${table}")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^\n[ \t]*\\[[ 0-9]+\\] " "" name "${line}")
      string(STRIP "${name}" name)
      list(APPEND names "${name}")
    endforeach()
  endif()
  list(SORT names)
  if(NOT names STREQUAL expected)
    string(APPEND failures "${shown}: exported names\n  ${names}\nexpected\n  ${expected}\n")
  endif()

  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    string(TOLOWER "${dll}" lower)
    if(NOT lower MATCHES "${system_dll_regex}")
      string(APPEND failures "${shown}: imports ${dll}, which a plain Windows machine lacks\n")
    endif()
  endforeach()
  if(imports STREQUAL "")
    string(APPEND failures "${shown}: no import table found\n")
  endif()

  # The resource directory's type table: an entry of type 16, RT_VERSION.
  string(FIND "${dump}" "Resource Directory section:" at)
  set(has_version FALSE)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${dump}" ${at} -1 resources)
    if(resources MATCHES "Type Table:[^\n]*\n[^\n]*Entry: ID: 0x0*10,")
      set(has_version TRUE)
    endif()
  endif()
  if(NOT has_version)
    string(APPEND failures "${shown}: no version resource\n")
  endif()
endforeach()

# "EXPORTS" then one "name @ordinal" line per export.
file(STRINGS "${DEF}" def_lines)
set(def_names "")
foreach(line IN LISTS def_lines)
  if(line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_@]*)")
    list(APPEND def_names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT def_names)
if(NOT def_names STREQUAL expected)
  string(APPEND failures "${DEF}: lists\n  ${def_names}\nexpected\n  ${expected}\n")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
