# Cross build of the 32-bit Windows console program (quorin32.exe) with
# Debian's mingw-w64 toolchain:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DQUORIN_32BIT=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QUORIN_MINGW_PREFIX i686-w64-mingw32)
set(QUORIN_32BIT ON CACHE BOOL "Build the 32-bit x86 program (quorin32)")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
