#!/usr/bin/env bash
# Installs what is missing, builds, and runs the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
echo "The program carries:"
build/tools/dbipack list build/main/dbinstall
build/main/dbinstall "$@"
