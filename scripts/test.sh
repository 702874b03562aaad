#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once with AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-san -DCMAKE_BUILD_TYPE=Debug -DDBI_SANITIZE=ON -DDBI_BUILD_BENCH=OFF
if [[ -d fuzz ]]; then
  # The fuzz targets need clang's libFuzzer; replaying their corpora is part of the suite.
  run_suite build-fuzz -DCMAKE_BUILD_TYPE=Debug -DDBI_FUZZ=ON -DDBI_BUILD_TESTS=OFF -DDBI_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
fi
