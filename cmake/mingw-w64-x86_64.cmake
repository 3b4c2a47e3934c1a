# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers (posix thread model, which Qt needs).
# Used for Qt itself and, through Qt's own qt.toolchain.cmake, for the program:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=<qt>/lib/cmake/Qt6/qt.toolchain.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RAVELON_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RAVELON_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RAVELON_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RAVELON_MINGW}-windres)
set(CMAKE_AR ${RAVELON_MINGW}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${RAVELON_MINGW}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP ${RAVELON_MINGW}-strip CACHE FILEPATH "")

# Libraries, headers and packages come from the MinGW sysroot (and the prefixes listed after it); programs run
# on the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${RAVELON_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
