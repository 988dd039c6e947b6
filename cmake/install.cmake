# What cmake --install puts where (GNUInstallDirs), the CMake package and the
# pkg-config file an integrator's build finds the library by, and the
# packages cpack makes from the same install rules:
#   ZOR_BBN-<version>-win64.zip / -win32.zip  from the Windows builds,
#   ZOR_BBN-<version>-Linux.tar.gz and zor-bbn_<version>_<arch>.deb  here.
include(CMakePackageConfigHelpers)

set(ZOR_PACKAGE_NAME ZOR_BBN)
set(ZOR_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/${ZOR_PACKAGE_NAME}")
set(ZOR_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/${ZOR_PACKAGE_NAME}")
set(ZOR_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/${ZOR_PACKAGE_NAME}")

target_include_directories(ZOR_BBN_dll PUBLIC
  $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/interface>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS ZOR_BBN_dll EXPORT ZOR_BBNTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ZOR_test RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES interface/zor_bbn_library.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES examples/example3x3.csv DESTINATION ${ZOR_INSTALL_DATADIR})
install(FILES README.md DESTINATION ${ZOR_INSTALL_DOCDIR})
install(FILES docs/zor.md docs/integrating.md docs/engine.md docs/developing.md
  DESTINATION ${ZOR_INSTALL_DOCDIR}/docs)

if(WIN32)
  # The .def and the import library for Microsoft's linker, beside the GNU
  # import library (cmake/windows-deliverables.cmake).
  install(FILES ${ZOR_DEF_FILE} ${ZOR_MSVC_IMPORT_LIBRARY} DESTINATION ${CMAKE_INSTALL_LIBDIR})
else()
  # zor finds the installed library from its own folder.
  if(TARGET zor)
    install(TARGETS zor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()

  install(EXPORT ZOR_BBNTargets NAMESPACE ZOR_BBN:: DESTINATION ${ZOR_INSTALL_CMAKEDIR})
  configure_package_config_file(cmake/ZOR_BBNConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfig.cmake
    INSTALL_DESTINATION ${ZOR_INSTALL_CMAKEDIR})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfig.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBNConfigVersion.cmake
          DESTINATION ${ZOR_INSTALL_CMAKEDIR})

  # pkg-config: the prefix is found from the .pc file's own folder, so the
  # tree works wherever it is unpacked.
  file(RELATIVE_PATH ZOR_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" ZOR_PC_TO_PREFIX "${ZOR_PC_TO_PREFIX}")
  configure_file(cmake/ZOR_BBN.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBN.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBN.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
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
  set(CPACK_DEBIAN_PACKAGE_NAME zor-bbn)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZOR release team")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The .deb installs below /usr; the archives hold the tree from its top.
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-generator.cmake)
endif()
include(CPack)
