#!/bin/sh
# Sets up, builds and starts Quorin (64-bit program), passing arguments on.
set -e
cd "$(dirname "$0")"
./setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORIN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target quorin
exec ./build/quorin "$@"
