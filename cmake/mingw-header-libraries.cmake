# zor's three libraries in a MinGW-w64 cross build. CLI11 and nlohmann-json
# are header-only, and fmt can be used so (FMT_HEADER_ONLY); the build
# machine's copies (Debian's libcli11-dev, nlohmann-json3-dev, libfmt-dev)
# serve, since headers do not depend on the target. The build machine's
# include folder itself must not reach the Windows compiler (its C library
# headers would shadow MinGW's), so only the three header trees are linked
# into a folder of the build tree, and that folder is the include path.
set(ZOR_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "Folder holding CLI/, nlohmann/ and fmt/ for the Windows cross build of zor")

set(zor_header_dir "${CMAKE_BINARY_DIR}/mingw-header-libraries")
set(zor_header_libraries_found TRUE)
foreach(tree CLI nlohmann fmt)
  if(NOT EXISTS "${ZOR_HOST_INCLUDE_DIR}/${tree}")
    set(zor_header_libraries_found FALSE)
  elseif(NOT EXISTS "${zor_header_dir}/${tree}")
    file(MAKE_DIRECTORY "${zor_header_dir}")
    file(CREATE_LINK "${ZOR_HOST_INCLUDE_DIR}/${tree}" "${zor_header_dir}/${tree}" SYMBOLIC)
  endif()
endforeach()

if(zor_header_libraries_found)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  add_library(fmt::fmt INTERFACE IMPORTED)
  foreach(lib CLI11::CLI11 nlohmann_json::nlohmann_json fmt::fmt)
    # As system headers: their own warnings are not ours.
    set_target_properties(${lib} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${zor_header_dir}"
                                            INTERFACE_INCLUDE_DIRECTORIES "${zor_header_dir}")
  endforeach()
  set_target_properties(fmt::fmt PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
  set(CLI11_FOUND TRUE)
  set(nlohmann_json_FOUND TRUE)
  set(fmt_FOUND TRUE)
endif()
