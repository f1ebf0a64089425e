#!/bin/sh
# Sets up, builds and starts Quorin (64-bit program), passing arguments on.
# Every program the README names is built: quorin, the table generator
# build/tools/quorin_tbgen and the benchmarks build/bench_*.
set -e
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec ./build/quorin "$@"
