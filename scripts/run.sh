#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo installer and its demo
# prefix, and runs the installer against that prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
bash scripts/make_demo.sh build
demo="$PWD/build/demo"
echo "The demo installer carries:"
build/tools/dbipack list "$demo/setup"
export WINEPREFIX="$demo/prefix" XDG_DATA_HOME="$demo/data"
exec "$demo/setup" "$@"
