# zor_expected_files(<list file> <version> <lib folder> <config> <out>): the
# file paths of a package list (linux.txt, windows.txt), '#' lines left out,
# with @VERSION@, @MAJOR@, @LIBDIR@ and @CONFIG@ filled in, sorted.
function(zor_expected_files list_file version libdir config out)
  string(REGEX MATCH "^[0-9]+" major "${version}")
  file(STRINGS "${list_file}" lines REGEX "^[^#]")
  set(files)
  foreach(line IN LISTS lines)
    string(REPLACE "@VERSION@" "${version}" line "${line}")
    string(REPLACE "@MAJOR@" "${major}" line "${line}")
    string(REPLACE "@LIBDIR@" "${libdir}" line "${line}")
    string(REPLACE "@CONFIG@" "${config}" line "${line}")
    list(APPEND files "${line}")
  endforeach()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()
