#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo installer and its demo
# prefix, and runs the installer against that prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Only what the demo needs: the program, the packer, the PE builder and the
# demo content tool (the tests are built by scripts/test.sh).
cmake --build build -j "$(nproc)" --target dbinstall dbipack dbipebuild dbidemo
bash scripts/make_demo.sh build
demo="$PWD/build/demo"
export WINEPREFIX="$demo/prefix" XDG_DATA_HOME="$demo/data"
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  export XDG_RUNTIME_DIR="$demo/runtime"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]]; then
  exec "$demo/setup" "$@"
elif command -v xvfb-run > /dev/null; then
  echo "No display: running the installer under xvfb-run (a virtual screen)."
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$demo/setup" "$@"
else
  echo "No display and no xvfb-run: install the Debian package xvfb, or set QT_QPA_PLATFORM=offscreen." >&2
  exit 3
fi
