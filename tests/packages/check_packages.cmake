# Checks the release packages in DIR (cpack --preset linux, win64, win32):
#   - each archive holds one top folder named as the archive, and below it
#     exactly the files of its list (windows.txt, linux.txt);
#   - each .deb linux.txt names (<package>_<version>-<revision>_<arch>.deb),
#     and no other, holds below /usr exactly the files linux.txt gives it;
#   - the .deb files, unpacked together with dpkg -x into a scratch root,
#     pass the installed-tree checks and the consumer builds and runs
#     against them (tests/consumer/check_install.cmake: the Python package's
#     metadata, the wheel in a venv, the hardening);
#   - the archives hold the same wheel, and the .tar.gz's zor needs only
#     glibc's libraries.
#   cmake -DDIR=build/packages -DVERSION=<x.y.z> -DLIBDIR=<lib folder>
#         -DDEB_ARCH=amd64 -DOBJDUMP=objdump -DWORK=<scratch folder>
#         -P check_packages.cmake
# Prints each package's files with their sizes.
cmake_policy(VERSION 3.25)
set(here "${CMAKE_CURRENT_LIST_DIR}")

include("${here}/file_lists.cmake")

# Lists the files below a folder, with their sizes or link targets.
function(show_files dir files)
  foreach(f IN LISTS files)
    if(IS_SYMLINK "${dir}/${f}")
      file(READ_SYMLINK "${dir}/${f}" target)
      message(STATUS "  ${f} -> ${target}")
    else()
      file(SIZE "${dir}/${f}" size)
      message(STATUS "  ${f} ${size}")
    endif()
  endforeach()
endfunction()

set(failures "")
set(wheel_sums "")
file(REMOVE_RECURSE "${WORK}")

foreach(entry "ZOR_BBN-${VERSION}-win64.zip:windows.txt" "ZOR_BBN-${VERSION}-win32.zip:windows.txt"
              "ZOR_BBN-${VERSION}-Linux.tar.gz:linux.txt")
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 package)
  list(GET entry 1 list)
  if(NOT EXISTS "${DIR}/${package}")
    string(APPEND failures "${package}: not made\n")
    continue()
  endif()
  string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" top "${package}")
  set(unpacked "${WORK}/${top}")
  file(MAKE_DIRECTORY "${unpacked}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${DIR}/${package}"
    WORKING_DIRECTORY "${unpacked}" RESULT_VARIABLE rc)
  file(GLOB tops RELATIVE "${unpacked}" "${unpacked}/*")
  if(NOT rc EQUAL 0 OR NOT tops STREQUAL top)
    string(APPEND failures "${package}: top folders [${tops}], expected ${top}\n")
    continue()
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${unpacked}/${top}" "${unpacked}/${top}/*")
  list(SORT found)
  if(list STREQUAL "windows.txt")
    set(libdir lib)
  else()
    set(libdir "${LIBDIR}")
  endif()
  zor_expected_files("${here}/${list}" "${VERSION}" "${libdir}" release expected)
  if(NOT found STREQUAL expected)
    string(APPEND failures "${package}: holds\n  ${found}\nexpected (${list})\n  ${expected}\n")
  endif()
  file(SIZE "${DIR}/${package}" size)
  message(STATUS "${package} (${size} bytes):")
  show_files("${unpacked}/${top}" "${found}")
  # One wheel for every release: the same bytes in each archive.
  set(wheel "${unpacked}/${top}/share/ZOR_BBN/zor-${VERSION}-py3-none-any.whl")
  if(EXISTS "${wheel}")
    file(SHA256 "${wheel}" sum)
    list(APPEND wheel_sums "${sum}")
  endif()
  # The .tar.gz's zor runs where only glibc is: it needs no other library.
  if(list STREQUAL "linux.txt" AND EXISTS "${unpacked}/${top}/bin/zor")
    execute_process(COMMAND "${OBJDUMP}" -p "${unpacked}/${top}/bin/zor" OUTPUT_VARIABLE dump)
    string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${dump}")
    string(REGEX REPLACE "NEEDED +" "" needed "${needed}")
    foreach(n IN LISTS needed)
      if(NOT n MATCHES "^(libc|libm|libdl|libpthread|librt|ld-linux[-a-z0-9_]*)\\.so")
        string(APPEND failures "${package}: bin/zor needs ${n}, which glibc does not provide\n")
      endif()
    endforeach()
    message(STATUS "${package}: bin/zor needs ${needed}")
  endif()
endforeach()
list(REMOVE_DUPLICATES wheel_sums)
list(LENGTH wheel_sums count)
if(NOT count EQUAL 1)
  string(APPEND failures "the archives hold different wheels (or none): ${wheel_sums}\n")
endif()

# Each .deb against its lines of linux.txt, then all of them unpacked
# together, as dpkg installs them, under the installed-tree checks and the
# consumer.
zor_deb_packages("${here}/linux.txt" "${VERSION}" packages)
file(GLOB debs RELATIVE "${DIR}" "${DIR}/*.deb")
set(root "${WORK}/deb-root")
file(MAKE_DIRECTORY "${root}")
set(failures_before_debs "${failures}")
foreach(package IN LISTS packages)
  file(GLOB deb RELATIVE "${DIR}" "${DIR}/${package}_${VERSION}-*_${DEB_ARCH}.deb")
  list(LENGTH deb count)
  if(NOT count EQUAL 1)
    string(APPEND failures "expected one ${package}_${VERSION}-<revision>_${DEB_ARCH}.deb in ${DIR}, found [${deb}]\n")
    continue()
  endif()
  list(REMOVE_ITEM debs "${deb}")
  set(alone "${WORK}/deb/${package}")
  file(MAKE_DIRECTORY "${alone}")
  execute_process(COMMAND dpkg -x "${DIR}/${deb}" "${alone}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  execute_process(COMMAND dpkg -x "${DIR}/${deb}" "${root}" RESULT_VARIABLE rc2 ERROR_VARIABLE err2)
  if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0)
    string(APPEND failures "dpkg -x ${deb} failed: ${err}${err2}\n")
    continue()
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${alone}/usr" "${alone}/*")
  list(SORT found)
  zor_expected_files("${here}/linux.txt" "${VERSION}" "${LIBDIR}" release expected PACKAGE ${package})
  if(NOT found STREQUAL expected)
    string(APPEND failures "${deb}: holds below /usr\n  ${found}\nexpected (linux.txt)\n  ${expected}\n")
  endif()
  file(SIZE "${DIR}/${deb}" size)
  message(STATUS "${deb} (${size} bytes), below /usr:")
  show_files("${alone}/usr" "${found}")
endforeach()
if(debs)
  string(APPEND failures "${DIR}: .deb files linux.txt does not name: ${debs}\n")
endif()
if(failures STREQUAL failures_before_debs)
  message(STATUS "the .deb files unpacked together into ${root}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DPREFIX=${root}/usr -DLIBDIR=${LIBDIR} -DWITH_DEB_ONLY=ON
      -DVERSION=${VERSION} -DCONFIG=Release -DOBJDUMP=${OBJDUMP} -DWORK=${WORK}/deb-consumer -DHARDENED=ON
      -P "${here}/../consumer/check_install.cmake"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "the unpacked .deb files fail the installed-tree checks (above)\n")
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every package holds the files of its list; the consumer runs against the unpacked .deb files")
