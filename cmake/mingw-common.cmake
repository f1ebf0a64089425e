# What both Windows toolchain files share. The win32 thread model of the
# compiler: the program starts its threads through the Windows layer and
# needs no POSIX thread library at run time.
set(CMAKE_C_COMPILER ${QUORIN_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${QUORIN_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${QUORIN_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# GoogleTest is not cross-built; the programs are tested by the scripted
# tests of the Linux build.
set(QUORIN_TESTS OFF CACHE BOOL "Build the unit tests")
