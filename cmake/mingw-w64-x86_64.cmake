# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (package
# g++-mingw-w64-x86-64); programs run through wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(ZOR_MINGW_ARCH_FLAGS "")
set(ZOR_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
