# Checks an installed tree as an integrator meets it, then builds and runs the
# consumer (tests/consumer) against it, once by find_package and once by
# pkg-config:
#   cmake [-DBUILD=<build tree to install first>] -DPREFIX=<installed prefix>
#         -DLIBDIR=<lib folder below PREFIX> -DVERSION=<x.y.z> -DOBJDUMP=<objdump>
#         -DCONFIG=<build type> -DWORK=<scratch folder> [-DWITHOUT_ZOR=ON]
#         [-DWITH_DEB_ONLY=ON] [-DHARDENED=ON]
#         [-DC_COMPILER=... -DC_FLAGS=... -DLINKER_FLAGS=...] -P check_install.cmake
# With BUILD, the build tree is installed into PREFIX first. Every file of
# the tree must be on the list (tests/packages/linux.txt) and nothing else;
# with WITH_DEB_ONLY (the .deb files unpacked together), the Debian files
# of the list as well.
cmake_policy(VERSION 3.25)
set(here "${CMAKE_CURRENT_LIST_DIR}")
include("${here}/../packages/file_lists.cmake")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " shown)
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(BUILD)
  file(REMOVE_RECURSE "${PREFIX}")
  run("${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}")
endif()

# The tree against the list.
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
string(TOLOWER "${CONFIG}" config)
if(config STREQUAL "")
  set(config noconfig)
endif()
set(list_options)
if(WITH_DEB_ONLY)
  set(list_options WITH_DEB_ONLY)
endif()
zor_expected_files("${here}/../packages/linux.txt" "${VERSION}" "${LIBDIR}" "${config}" expected
  ${list_options})
if(WITHOUT_ZOR)
  list(REMOVE_ITEM expected "bin/zor" "share/man/man1/zor.1.gz")
endif()
if(NOT found STREQUAL expected)
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  message(FATAL_ERROR "installed tree ${PREFIX}:\n  missing: ${missing}\n  not on the list: ${extra}")
endif()

# libZOR_BBN_dll.so -> .so.<major> -> .so.<version>, the real file, whose
# SONAME is .so.<major>.
set(lib "${PREFIX}/${LIBDIR}")
file(READ_SYMLINK "${lib}/libZOR_BBN_dll.so" dev_link)
file(READ_SYMLINK "${lib}/libZOR_BBN_dll.so.${major}" soname_link)
if(NOT dev_link STREQUAL "libZOR_BBN_dll.so.${major}" OR
   NOT soname_link STREQUAL "libZOR_BBN_dll.so.${VERSION}")
  message(FATAL_ERROR "library links: libZOR_BBN_dll.so -> ${dev_link}, "
    "libZOR_BBN_dll.so.${major} -> ${soname_link}")
endif()
run("${OBJDUMP}" -p "${lib}/libZOR_BBN_dll.so.${VERSION}")
if(NOT out MATCHES "\n +SONAME +libZOR_BBN_dll\\.so\\.${major}\n")
  message(FATAL_ERROR "libZOR_BBN_dll.so.${VERSION} does not carry the SONAME libZOR_BBN_dll.so.${major}")
endif()

# The consumer, built both ways against the tree, prints the example's
# posteriors as the library answers them.
set(configure_args)
foreach(var C_COMPILER C_FLAGS)
  if(DEFINED ${var})
    list(APPEND configure_args "-DCMAKE_${var}=${${var}}")
  endif()
endforeach()
if(DEFINED LINKER_FLAGS)
  list(APPEND configure_args "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
endif()
file(READ "${here}/expected.txt" expected_output)
foreach(how config pkg-config)
  set(build "${WORK}/consumer-${how}")
  run("${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${lib}/pkgconfig"
    "${CMAKE_COMMAND}" -S "${here}" -B "${build}" -DZOR_BBN_FIND=${how}
      "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_BUILD_TYPE=Release ${configure_args})
  run("${CMAKE_COMMAND}" --build "${build}")
  set(run_dir "${WORK}/run-${how}")
  file(MAKE_DIRECTORY "${run_dir}")
  execute_process(COMMAND "${build}/consumer" "${PREFIX}/share/ZOR_BBN/example3x3.csv"
    WORKING_DIRECTORY "${run_dir}" RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT output STREQUAL expected_output)
    message(FATAL_ERROR "consumer (${how}) exited ${rc}:\n${output}${err}\nexpected:\n${expected_output}")
  endif()
  message(STATUS "consumer (${how}): the example's posteriors as expected")
endforeach()

# The installed zor shows the project version and finds the installed
# library by itself.
if(NOT WITHOUT_ZOR)
  execute_process(COMMAND "${PREFIX}/bin/zor" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE err)
  file(REAL_PATH "${lib}" real_lib)
  set(expected_output "zor ${VERSION}\nlibrary ${real_lib}/libZOR_BBN_dll.so.${major}\n")
  if(NOT rc EQUAL 0 OR NOT output STREQUAL expected_output)
    message(FATAL_ERROR "installed zor --version exited ${rc}:\n${output}${err}\nexpected:\n${expected_output}")
  endif()
  execute_process(COMMAND "${PREFIX}/bin/zor" diagnose "${PREFIX}/share/ZOR_BBN/example3x3.csv" --fail T2
    RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installed zor exited ${rc}:\n${output}${err}")
  endif()
  message(STATUS "installed zor diagnoses the example with the installed library")
endif()

# The Python package as installed beside zor: its metadata answers
# importlib.metadata, and the wheel installs offline into a plain venv
# (no system site packages, no network) and imports there.
if(NOT WITHOUT_ZOR)
  find_program(python python3 HINTS /usr/bin NO_DEFAULT_PATH)
  find_program(python python3 REQUIRED)
  set(site "${PREFIX}/lib/python3/dist-packages")
  # (A script file: CMake would split a command line's semicolons.)
  file(WRITE "${WORK}/metadata.py" "import importlib.metadata as m\nimport zor\n"
    "print(m.version('zor'), zor.__version__, zor.__file__)\n")
  run("${CMAKE_COMMAND}" -E env "PYTHONPATH=${site}" PYTHONNOUSERSITE=1 PYTHONDONTWRITEBYTECODE=1
    "${python}" -S "${WORK}/metadata.py")
  if(NOT out MATCHES "^${VERSION} ${VERSION} ${site}/zor/__init__.py")
    message(FATAL_ERROR "the installed Python package: ${out}expected version ${VERSION} from ${site}")
  endif()
  set(venv "${WORK}/venv")
  run("${python}" -m venv "${venv}")
  run("${venv}/bin/python" -m pip install --no-index --disable-pip-version-check --quiet
    "${PREFIX}/share/ZOR_BBN/zor-${VERSION}-py3-none-any.whl")
  file(WRITE "${WORK}/venv-metadata.py" "import importlib.metadata as m\nimport zor\n"
    "print(m.version('zor'), zor.__file__)\n")
  run("${venv}/bin/python" "${WORK}/venv-metadata.py")
  if(NOT out MATCHES "^${VERSION} ${venv}/")
    message(FATAL_ERROR "the wheel in a venv: ${out}")
  endif()
  message(STATUS "the Python package: metadata ${VERSION} beside zor; the wheel installs offline into a venv")
endif()

# A release build (HARDENED): zor needs only glibc's libraries (fmt and the
# C++ runtime are linked in), and the library and zor are hardened.
if(HARDENED AND NOT WITHOUT_ZOR)
  run("${OBJDUMP}" -p "${PREFIX}/bin/zor")
  string(REGEX MATCHALL "NEEDED +[^\n]+" needed "${out}")
  string(REGEX REPLACE "NEEDED +" "" needed "${needed}")
  foreach(n IN LISTS needed)
    if(NOT n MATCHES "^(libc|libm|libdl|libpthread|librt|ld-linux[-a-z0-9_]*)\\.so")
      message(FATAL_ERROR "the installed zor needs ${n}, which glibc does not provide (needs: ${needed})")
    endif()
  endforeach()
  run("${OBJDUMP}" -T "${PREFIX}/bin/zor")
  string(REGEX MATCHALL "GLIBC_[0-9.]+" glibc "${out}")
  list(REMOVE_DUPLICATES glibc)
  list(TRANSFORM glibc REPLACE "GLIBC_" "")
  list(SORT glibc COMPARE NATURAL)
  list(POP_BACK glibc newest)
  message(STATUS "installed zor needs only ${needed}, glibc ${newest} or later")
endif()

# The hardening: full RELRO with immediate binding, the stack protector and
# the fortified calls, in the library and in zor.
if(HARDENED)
  set(hardened "${lib}/libZOR_BBN_dll.so.${VERSION}")
  if(NOT WITHOUT_ZOR)
    list(APPEND hardened "${PREFIX}/bin/zor")
  endif()
  foreach(binary IN LISTS hardened)
    run("${OBJDUMP}" -p "${binary}")
    # objdump shows DT_FLAGS as a number: DF_BIND_NOW is its bit 0x8.
    if(NOT out MATCHES "RELRO" OR NOT out MATCHES "\n +FLAGS +0x[0-9a-f]*[89a-f]\n")
      message(FATAL_ERROR "${binary}: no full RELRO (GNU_RELRO and BIND_NOW)")
    endif()
    run("${OBJDUMP}" -T "${binary}")
    if(NOT out MATCHES "__stack_chk_fail" OR NOT out MATCHES "__[a-z_]+_chk[ \n@]")
      message(FATAL_ERROR "${binary}: no stack protector or no fortified calls")
    endif()
  endforeach()
  message(STATUS "hardened: full RELRO, bindnow, stack protector, fortified calls")
endif()
