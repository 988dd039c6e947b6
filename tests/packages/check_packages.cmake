# Checks the release packages in DIR (cpack --preset linux, win64, win32):
#   - each archive holds one top folder named as the archive, and below it
#     exactly the files of its list (windows.txt, linux.txt);
#   - the .deb, unpacked with dpkg -x into a scratch root, holds the files of
#     linux.txt below /usr, and the consumer builds and runs against it
#     (tests/consumer/check_install.cmake).
#   cmake -DDIR=build/packages -DVERSION=<x.y.z> -DDEB_ARCH=amd64 -DOBJDUMP=objdump
#         -DWORK=<scratch folder> -P check_packages.cmake
# Prints each package's files with their sizes.
cmake_policy(VERSION 3.25)
set(here "${CMAKE_CURRENT_LIST_DIR}")

include("${here}/file_lists.cmake")

set(failures "")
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
  zor_expected_files("${here}/${list}" "${VERSION}" lib release expected)
  if(NOT found STREQUAL expected)
    string(APPEND failures "${package}: holds\n  ${found}\nexpected (${list})\n  ${expected}\n")
  endif()
  file(SIZE "${DIR}/${package}" size)
  message(STATUS "${package} (${size} bytes):")
  foreach(f IN LISTS found)
    if(IS_SYMLINK "${unpacked}/${top}/${f}")
      file(READ_SYMLINK "${unpacked}/${top}/${f}" target)
      message(STATUS "  ${f} -> ${target}")
    else()
      file(SIZE "${unpacked}/${top}/${f}" size)
      message(STATUS "  ${f} ${size}")
    endif()
  endforeach()
endforeach()

# The .deb, as dpkg unpacks it, under the installed-tree checks and the
# consumer.
file(GLOB debs "${DIR}/*_${VERSION}_${DEB_ARCH}.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  string(APPEND failures "expected one .deb of version ${VERSION} in ${DIR}, found [${debs}]\n")
else()
  set(root "${WORK}/deb-root")
  file(MAKE_DIRECTORY "${root}")
  execute_process(COMMAND dpkg -x "${debs}" "${root}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(APPEND failures "dpkg -x ${debs} failed: ${err}\n")
  else()
    file(SIZE "${debs}" size)
    get_filename_component(deb_name "${debs}" NAME)
    message(STATUS "${deb_name} (${size} bytes), unpacked into ${root}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -DPREFIX=${root}/usr -DLIBDIR=lib
        -DVERSION=${VERSION} -DCONFIG=Release -DOBJDUMP=${OBJDUMP} -DWORK=${WORK}/deb-consumer
        -P "${here}/../consumer/check_install.cmake"
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      string(APPEND failures "${deb_name}: the unpacked tree fails its checks (above)\n")
    endif()
  endif()
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "every package holds the files of its list; the consumer runs against the unpacked .deb")
