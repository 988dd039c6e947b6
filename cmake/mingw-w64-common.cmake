# What both MinGW-w64 cross builds share (Debian's compilers, packages
# g++-mingw-w64-x86-64 and g++-mingw-w64-i686). Included by the toolchain
# files, which set ZOR_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first. The
# posix-threads flavour is named explicitly, so the result does not depend on
# the system's alternatives.
#
# The compiler runtime (libgcc, libstdc++, winpthread) is linked in
# statically: the DLL and the program then import only system DLLs and run
# on a plain Windows machine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${ZOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZOR_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ZOR_MINGW_TRIPLE}-objdump)
set(CMAKE_DLLTOOL ${ZOR_MINGW_TRIPLE}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW's own printf family, as libstdc++ already picks for C++: "%.6f",
# "nan" and the exponent digits come out as on Linux, not as msvcrt.dll
# prints them. Said here for C sources too.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${ZOR_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${ZOR_MINGW_ARCH_FLAGS}")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Built programs run here through Debian's Wine loader for the architecture
# (the wine package adds /usr/bin/wine), which is also what ctest uses to
# start the Windows tests.
find_program(ZOR_WINE NAMES ${ZOR_WINE_LOADER} PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT ZOR_WINE)
  find_program(ZOR_WINE NAMES ${ZOR_WINE_LOADER} wine)
endif()
if(ZOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZOR_WINE})
endif()
