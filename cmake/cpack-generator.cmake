# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE).

# Every date inside the packages is the commit's (SOURCE_DATE_EPOCH, unless
# given), so that two builds of one commit give the same bytes.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(zor_git git)
  if(zor_git)
    execute_process(COMMAND "${zor_git}" -C "${CPACK_ZOR_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE zor_epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE zor_rc ERROR_QUIET)
    if(zor_rc EQUAL 0 AND zor_epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} "${zor_epoch}")
    endif()
  endif()
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # One package per component with its Debian files (cmake/install.cmake),
  # each with its own summary line.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_COMPONENTS_ALL ${CPACK_ZOR_DEB_COMPONENTS})
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
elseif(CPACK_GENERATOR STREQUAL "TGZ")
  # One archive of every component, as cmake --install makes the tree.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
