#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once with AddressSanitizer + UndefinedBehaviorSanitizer. The
# tests that make archives, start processes or use shared memory run a few
# more times in the normal build, so that a rare flake shows up here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# The C++ sources keep the layout of .clang-format.
if ! git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror; then
  echo "The sources above are not formatted: run" >&2
  echo "  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 -i" >&2
  exit 1
fi

jobs=$(nproc)
# Every shared-memory block of this run carries this in its name (the test
# binaries add their own part after it); none may be left at the end.
run_tag="_dbi_run_$$_$(date +%s)"
export DBINSTALL_SHM_SUFFIX=$run_tag
check_shm() {
  local left
  left=$(ls /dev/shm | grep -F -- "${run_tag}_" || true)
  if [[ -n $left ]]; then
    echo "Shared-memory blocks left behind by this run:" >&2
    echo "$left" >&2
    exit 1
  fi
}
trap check_shm EXIT

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600 -L 'archive|process|shm' --repeat until-fail:3
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-san -DCMAKE_BUILD_TYPE=Debug -DDBI_SANITIZE=ON -DDBI_BUILD_BENCH=OFF
if [[ -d fuzz ]]; then
  # The fuzz targets need clang's libFuzzer; replaying their corpora is part of the suite.
  run_suite build-fuzz -DCMAKE_BUILD_TYPE=Debug -DDBI_FUZZ=ON -DDBI_BUILD_TESTS=OFF -DDBI_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
fi
