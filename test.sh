#!/bin/sh
# Sets up, builds and runs every test: the 64-bit program, the 32-bit
# program, and the 64-bit unit tests under AddressSanitizer and UBSan.
set -e
cd "$(dirname "$0")"
./setup.sh test
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake -S . -B build32 -DCMAKE_BUILD_TYPE=Release -DQUORIN_32BIT=ON
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORIN_SANITIZE=ON
for dir in build build32 build-asan; do
  cmake --build "$dir" -j"$jobs"
done
status=0
for dir in build build32 build-asan; do
  echo "=== tests: $dir"
  (cd "$dir" && ctest --output-on-failure -j"$jobs") || status=1
done
exit $status
