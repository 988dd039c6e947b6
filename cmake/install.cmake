# What cmake --install puts where (GNUInstallDirs), the CMake package and the
# pkg-config file an integrator's build finds the library by, and the
# packages cpack makes from the same install rules:
#   ZOR_BBN-<version>-win64.zip / -win32.zip  from the Windows builds,
#   ZOR_BBN-<version>-Linux.tar.gz and three .deb files here, one for each
#   install component:
#     runtime  libzor-bbn-dll1     the library and its SONAME link
#     dev      libzor-bbn-dll-dev  the header, the .so link, the CMake
#                                  package, the .pc file and zor_bbn(3)
#     zor      zor-bbn             zor, ZOR_test, their manual pages, the
#                                  example model and the README
#   Each .deb also carries the files Debian asks of a package (copyright,
#   changelog, lintian overrides), from the components <name>_debian, which
#   neither cmake --install nor the .tar.gz installs.
include(CMakePackageConfigHelpers)

set(ZOR_PACKAGE_NAME ZOR_BBN)
# The .deb that holds zor, its documents and its Python package.
set(ZOR_DEB_ZOR_PACKAGE zor-bbn)
set(ZOR_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/${ZOR_PACKAGE_NAME}")
if(WIN32)
  set(ZOR_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${ZOR_PACKAGE_NAME}")
else()
  # Below the name of the package that holds them, as Debian asks.
  set(ZOR_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${ZOR_DEB_ZOR_PACKAGE}")
endif()
set(ZOR_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/${ZOR_PACKAGE_NAME}")

target_include_directories(ZOR_BBN_dll PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/interface>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS ZOR_BBN_dll EXPORT ZOR_BBNTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS ZOR_test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zor)
install(FILES interface/zor_bbn_library.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES examples/example3x3.csv DESTINATION ${ZOR_INSTALL_DATADIR} COMPONENT zor)
install(FILES README.md DESTINATION ${ZOR_INSTALL_DOCDIR} COMPONENT zor)
# The docs; integrating.md carries the reference of the ten calls.
install(FILES docs/zor.md docs/decisions.md docs/choosing.md docs/serve.md docs/integrating.md
  docs/engine.md docs/developing.md
  DESTINATION ${ZOR_INSTALL_DOCDIR}/docs COMPONENT zor)
# zor serve's protocol as JSON Schemas, and the notices of the third-party
# code the programs carry; the licence itself (the .deb has it in its
# copyright file instead).
install(DIRECTORY docs/protocol DESTINATION ${ZOR_INSTALL_DOCDIR}/docs COMPONENT zor
        FILES_MATCHING PATTERN "*.json")
install(FILES THIRD_PARTY_NOTICES.txt DESTINATION ${ZOR_INSTALL_DOCDIR} COMPONENT zor)
install(FILES LICENSE DESTINATION ${ZOR_INSTALL_DOCDIR} COMPONENT licence)

# zor's Python package (pure Python) with zor: on Linux in the folder
# Debian's python3 reads (/usr/lib/python3/dist-packages), on Windows beside
# zor.exe, where the package looks for zor first.
if(TARGET zor)
  if(WIN32)
    set(zor_python_dir ${CMAKE_INSTALL_BINDIR})
  else()
    set(zor_python_dir lib/python3/dist-packages)
  endif()
  install(DIRECTORY python/zor DESTINATION ${zor_python_dir} COMPONENT zor
          FILES_MATCHING PATTERN "*.py" PATTERN "py.typed" PATTERN "__pycache__" EXCLUDE)
  # Its metadata beside it (importlib.metadata.version("zor"), and a
  # requirement zor>=1.1 is met), and the wheel for a Python of one's own:
  # pip install share/ZOR_BBN/zor-<version>-py3-none-any.whl. Both built
  # offline by python/make_wheel.py, standard library only.
  file(STRINGS python/zor/_version.py zor_python_version REGEX "^__version__ = ")
  if(NOT zor_python_version STREQUAL "__version__ = \"${PROJECT_VERSION}\"")
    message(FATAL_ERROR "python/zor/_version.py says ${zor_python_version}, the release is ${PROJECT_VERSION}")
  endif()
  find_program(ZOR_WHEEL_PYTHON python3 REQUIRED)
  set(zor_wheel_dir "${CMAKE_CURRENT_BINARY_DIR}/python")
  set(zor_wheel "${zor_wheel_dir}/zor-${PROJECT_VERSION}-py3-none-any.whl")
  set(zor_dist_info "${zor_wheel_dir}/zor-${PROJECT_VERSION}.dist-info")
  file(GLOB zor_python_sources CONFIGURE_DEPENDS python/zor/*.py python/zor/py.typed)
  add_custom_command(OUTPUT "${zor_wheel}" "${zor_dist_info}/METADATA"
    COMMAND "${ZOR_WHEEL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/python/make_wheel.py"
      --wheel "${zor_wheel_dir}" --dist-info "${zor_wheel_dir}"
    DEPENDS python/make_wheel.py python/README.md LICENSE ${zor_python_sources}
    COMMENT "Building the Python package's wheel and metadata")
  add_custom_target(python_wheel ALL DEPENDS "${zor_wheel}" "${zor_dist_info}/METADATA")
  install(DIRECTORY "${zor_dist_info}" DESTINATION ${zor_python_dir} COMPONENT zor)
  install(FILES "${zor_wheel}" DESTINATION ${ZOR_INSTALL_DATADIR} COMPONENT zor)
endif()

# zor, which finds the installed library from its own folder (beside it on
# Windows).
if(TARGET zor)
  install(TARGETS zor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zor)
endif()

# The CMake package, relocatable: find_package(ZOR_BBN CONFIG) with the tree
# unpacked anywhere. On Windows it names the GNU import library for MinGW
# and the one for Microsoft's linker for MSVC and clang-cl.
install(EXPORT ZOR_BBNTargets NAMESPACE ZOR_BBN:: DESTINATION ${ZOR_INSTALL_CMAKEDIR}
        COMPONENT dev)
if(WIN32)
  set(ZOR_MSVC_IMPORT_LIBRARY_NAME ZOR_BBN_dll.lib)
else()
  set(ZOR_MSVC_IMPORT_LIBRARY_NAME "")
endif()
configure_package_config_file(cmake/ZOR_BBNConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfig.cmake
  INSTALL_DESTINATION ${ZOR_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfigVersion.cmake
        DESTINATION ${ZOR_INSTALL_CMAKEDIR} COMPONENT dev)

if(WIN32)
  # The .def and the import library for Microsoft's linker, beside the GNU
  # import library (cmake/windows-deliverables.cmake).
  install(FILES ${ZOR_DEF_FILE} ${ZOR_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR}
          COMPONENT dev)
else()
  # The manual pages, compressed as man(1) and Debian expect them: the
  # programs' in section 1 with them, the calls' reference, zor_bbn(3), in
  # section 3 with the header.
  find_program(ZOR_GZIP gzip REQUIRED)
  set(man_pages ZOR_test.1 zor_bbn.3)
  if(TARGET zor)
    list(APPEND man_pages zor.1)
  endif()
  set(compressed)
  set(compressed_1)
  foreach(page IN LISTS man_pages)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/man/${page}")
    configure_file(docs/man/${page}.in "${out}" @ONLY)
    add_custom_command(OUTPUT "${out}.gz"
      COMMAND "${ZOR_GZIP}" -9 -n -f -k "${out}"
      DEPENDS "${out}"
      COMMENT "Compressing the manual page ${page}")
    list(APPEND compressed "${out}.gz")
    if(page MATCHES "[.]1$")
      list(APPEND compressed_1 "${out}.gz")
    endif()
  endforeach()
  add_custom_target(man_pages ALL DEPENDS ${compressed})
  install(FILES ${compressed_1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT zor)
  install(FILES "${CMAKE_CURRENT_BINARY_DIR}/man/zor_bbn.3.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
          COMPONENT dev)

  # pkg-config: the prefix is found from the .pc file's own folder, so the
  # tree works wherever it is unpacked.
  file(RELATIVE_PATH ZOR_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" ZOR_PC_TO_PREFIX "${ZOR_PC_TO_PREFIX}")
  configure_file(cmake/ZOR_BBN.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBN.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBN.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endif()

# Packages.
set(CPACK_PACKAGE_NAME ${ZOR_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "ZOR")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Single-fault diagnostic reasoner: a shared library of ten calls")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  # The linker has stripped the files already: the packages hold the very
  # bytes the tests ran.
else()
  set(CPACK_STRIP_FILES ON)
  set(CPACK_GENERATOR TGZ DEB)
  # The .tar.gz holds the three components as cmake --install does; the
  # .deb files one package each (cmake/cpack-generator.cmake).
  set(ZOR_COMPONENTS runtime dev zor)
  # The licence goes into the .tar.gz and the install tree; each .deb has
  # it in its copyright file.
  set(CPACK_COMPONENTS_ALL ${ZOR_COMPONENTS} licence)
  set(CPACK_ZOR_DEB_COMPONENTS)
  foreach(component IN LISTS ZOR_COMPONENTS)
    string(TOUPPER "${component}" group)
    set(CPACK_COMPONENT_${group}_GROUP ${component})
    set(CPACK_COMPONENT_${group}_DEBIAN_GROUP ${component})
    list(APPEND CPACK_ZOR_DEB_COMPONENTS ${component} ${component}_debian)
  endforeach()

  # The packages as Debian names them: the library's package after its
  # SONAME (libZOR_BBN_dll.so.1), lower case, '_' as '-'.
  string(TOLOWER "libZOR_BBN_dll${PROJECT_VERSION_MAJOR}" runtime_package)
  string(REPLACE "_" "-" runtime_package "${runtime_package}")
  set(dev_package libzor-bbn-dll-dev)
  set(zor_package ${ZOR_DEB_ZOR_PACKAGE})
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${runtime_package})
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${dev_package})
  set(CPACK_DEBIAN_ZOR_PACKAGE_NAME ${zor_package})
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SOURCE zor-bbn)
  set(ZOR_PACKAGE_CONTACT "ZOR release team <release@zor.example>" CACHE STRING
    "Maintainer of the .deb files: Name <address>")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZOR_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_ZOR_PACKAGE_SECTION electronics)
  # The shlibs file, so that programs linked against the library depend on
  # this package; ldconfig by trigger, with no maintainer scripts: cpack
  # writes a postinst and a postrm calling ldconfig unless the control files
  # name their own, so they name two that do not exist (cpack warns of
  # each, "missing file: .../no-maintainer-scripts/...", and leaves it out).
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  # The symbols file: each exported call with the release that brought it.
  configure_file(cmake/debian/symbols.in ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols @ONLY)
  set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers"
    "${CMAKE_CURRENT_BINARY_DIR}/debian/symbols"
    "${CMAKE_CURRENT_BINARY_DIR}/debian/no-maintainer-scripts/postinst" "${CMAKE_CURRENT_BINARY_DIR}/debian/no-maintainer-scripts/postrm")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${runtime_package} (= ${deb_version})")
  # zor loads the library at run time, so dpkg-shlibdeps cannot see it; the
  # Python package beside it needs python3.
  set(CPACK_DEBIAN_ZOR_PACKAGE_DEPENDS "${runtime_package} (>= ${deb_version}), python3")

  set(about [=[
The reasoner estimates, from the outcomes of the tests already run on a
unit, the probability that each of its components is the faulty one and
that each remaining test will pass, by likelihood-weighted Monte Carlo
sampling over a model of up to 100 components and 100 tests, and scores
every test not yet run as a candidate for the next one.

A driving tool uses the shared library through ten exported calls without
arguments, which exchange their parameters and results as text files in
the exchange directory.
]=])
  set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Single-fault diagnostic reasoner: shared library
${about}
This package holds the shared library, libZOR_BBN_dll.so.${PROJECT_VERSION_MAJOR}.")
  set(CPACK_DEBIAN_DEV_DESCRIPTION "Single-fault diagnostic reasoner: development files
${about}
This package holds what a program built against the library needs: the
header zor_bbn_library.h, the link libZOR_BBN_dll.so, the CMake package
ZOR_BBN (find_package(ZOR_BBN CONFIG)) and the pkg-config file ZOR_BBN.pc.")
  set(CPACK_DEBIAN_ZOR_DESCRIPTION "Single-fault diagnostic reasoner: zor and ZOR_test
${about}
This package holds zor, the diagnosis front end for a person at a test
station (diagnose, guided sessions, model checks and the evaluation of how
well a model isolates faults), and ZOR_test, the console test program
with the library's code compiled in, with their manual pages and an
example model.")

  # The files every .deb carries for Debian: the machine-readable copyright
  # and the changelog below /usr/share/doc/<package>, and the lintian
  # overrides, each with the reason it stays (cmake/debian/).
  file(STRINGS cmake/debian/changelog changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^[a-z0-9.+-]+ \\(${deb_version}\\) ")
    message(FATAL_ERROR "cmake/debian/changelog: the first entry is not for ${deb_version}: ${changelog_top}")
  endif()
  configure_file(cmake/debian/changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian @ONLY)
  set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND "${ZOR_GZIP}" -9 -n -f -k ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
    COMMENT "Compressing the Debian changelog")
  add_custom_target(debian_changelog ALL DEPENDS ${changelog_gz})
  foreach(component IN LISTS ZOR_COMPONENTS)
    set(package ${${component}_package})
    install(FILES cmake/debian/copyright ${changelog_gz}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
      COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
    install(FILES cmake/debian/lintian-overrides
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
      COMPONENT ${component}_debian EXCLUDE_FROM_ALL)
  endforeach()

endif()
# The .deb installs below /usr; the archives hold the tree from its top;
# the dates in every package are the commit's.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-generator.cmake)
set(CPACK_ZOR_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
include(CPack)
