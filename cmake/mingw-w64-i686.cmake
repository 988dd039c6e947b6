# Cross build for 32-bit Windows with Debian's MinGW-w64 compilers (package
# g++-mingw-w64-i686); programs run through the 32-bit Wine loader (package
# wine32 of the i386 architecture).
#
# Floating point goes through SSE2, as on x86-64, so every double is rounded
# as the 64-bit build rounds it: the x87 unit keeps wider intermediates, which
# can round a sum or product differently, and the answers must be the same
# bytes as the 64-bit ones. (It is also about four times faster here.) Windows gives a 32-bit
# thread or DLL entry only a 4-byte aligned stack, so functions that keep
# SSE values on the stack realign it.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZOR_MINGW_TRIPLE i686-w64-mingw32)
set(ZOR_MINGW_ARCH_FLAGS "-msse2 -mfpmath=sse -mstackrealign")
set(ZOR_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
