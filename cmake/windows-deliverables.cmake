# The Windows files as a release carries them:
#   - a version resource (file and product version, product name,
#     description) in ZOR_BBN_dll.dll and ZOR_test.exe;
#   - ZOR_BBN_dll.def, the DLL's export table as the linker wrote it, and
#     from it ZOR_BBN_dll.lib, an import library for Microsoft's linker
#     (made by LLVM's dlltool, cmake/msvc-import-library.cmake), beside the
#     GNU one, ZOR_BBN_dll.dll.a;
#   - no symbol tables (the linker leaves them out).
enable_language(RC)

set(ZOR_PRODUCT_NAME "ZOR BBN diagnostic reasoner")

function(zor_version_resource target description file_type)
  set(ZOR_RC_DESCRIPTION "${description}")
  set(ZOR_RC_INTERNAL_NAME "${target}")
  set(ZOR_RC_FILE_TYPE "${file_type}")
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "SHARED_LIBRARY")
    set(ZOR_RC_FILE_NAME "${target}.dll")
  else()
    set(ZOR_RC_FILE_NAME "${target}.exe")
  endif()
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()

zor_version_resource(ZOR_BBN_dll "Diagnostic reasoner library (ten calls through call files)" VFT_DLL)
zor_version_resource(ZOR_test "Diagnostic reasoner test program" VFT_APP)

set_target_properties(ZOR_BBN_dll PROPERTIES IMPORT_PREFIX "")
set(ZOR_DEF_FILE "${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBN_dll.def")
set(ZOR_MSVC_IMPORT_LIBRARY "${CMAKE_CURRENT_BINARY_DIR}/ZOR_BBN_dll.lib")
target_link_options(ZOR_BBN_dll PRIVATE -s "LINKER:--output-def,${ZOR_DEF_FILE}")
target_link_options(ZOR_test PRIVATE -s)

find_program(ZOR_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(ZOR_IMPORT_MACHINE i386)
else()
  set(ZOR_IMPORT_MACHINE i386:x86-64)
endif()
add_custom_command(TARGET ZOR_BBN_dll POST_BUILD
  COMMAND "${CMAKE_COMMAND}" "-DDLLTOOL=${ZOR_LLVM_DLLTOOL}" -DMACHINE=${ZOR_IMPORT_MACHINE}
          "-DDEF=${ZOR_DEF_FILE}" -DDLL=$<TARGET_FILE_NAME:ZOR_BBN_dll> "-DOUTPUT=${ZOR_MSVC_IMPORT_LIBRARY}"
          -P "${PROJECT_SOURCE_DIR}/cmake/msvc-import-library.cmake"
  BYPRODUCTS "${ZOR_DEF_FILE}" "${ZOR_MSVC_IMPORT_LIBRARY}"
  COMMENT "Import library for Microsoft's linker: ZOR_BBN_dll.lib")
