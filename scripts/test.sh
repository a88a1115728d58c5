#!/bin/sh
# Builds and runs the whole test suite twice: a normal build in build/ with CMake's default
# generator (the way most people build), and one under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ with Ninja; then the fuzz targets, each for a
# bounded time, when clang is there.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest -j "$jobs" --output-on-failure)
sh scripts/package-check.sh build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOSTRAND_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -j "$jobs" --output-on-failure)

if command -v clang++ >/dev/null 2>&1; then sh scripts/fuzz.sh; else echo "clang++ not found: fuzz targets not run"; fi
