#!/bin/sh
# Sets up, builds and runs every test: the 64-bit program, the 32-bit
# program, the 64-bit unit tests under AddressSanitizer and UBSan, the
# tables shared by threads and the parallel search under ThreadSanitizer,
# and the Windows programs (cross-built; quorin.exe runs under wine64 against
# the 64-bit program, quorin32.exe under 32-bit wine against the 32-bit one).
set -e
cd "$(dirname "$0")"
./setup.sh test
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIN_TESTS=ON -DQUORIN_PEER_PROGRAM="$PWD/build32/quorin32" \
  -DQUORIN_WINDOWS_PROGRAM="$PWD/build-win64/quorin.exe"
cmake -S . -B build32 -DCMAKE_BUILD_TYPE=Release -DQUORIN_32BIT=ON \
  -DQUORIN_WINDOWS_PROGRAM="$PWD/build-win32/quorin32.exe"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_SANITIZE=ON
for dir in build build32 build-asan; do
  cmake --build "$dir" -j"$jobs"
done
cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
cmake --build build-win64 -j"$jobs" --target quorin platform_check pipe_relay
cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
cmake --build build-win32 -j"$jobs" --target quorin32 platform_check pipe_relay
status=0
# The tables shared by search threads and multi-threaded searches, under
# ThreadSanitizer.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_SANITIZE_THREAD=ON
cmake --build build-tsan -j"$jobs" --target test_hash_table test_tables test_tb_cache test_smp
echo "=== thread sanitizer: shared tables, random stream, tablebase cache"
build-tsan/tests/test_hash_table --gtest_filter='TableThreads.*' || status=1
build-tsan/tests/test_tables --gtest_filter='SharedStream.*' || status=1
build-tsan/tests/test_tb_cache --gtest_filter='TbCacheThreads.*' || status=1
echo "=== thread sanitizer: parallel search"
build-tsan/tests/test_smp || status=1
for dir in build build32 build-asan; do
  echo "=== tests: $dir"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" -LE long) || status=1
done
# The exhaustive runs (label "long": table numbering, generated tables and
# the probe over them) on both programs, side by side, each test within a
# budget of ten minutes.
for dir in build build32; do
  echo "=== long tests: $dir"
  (cd "$dir" && ctest --output-on-failure -L long -j"$jobs" --timeout 600) || status=1
done
exit $status
