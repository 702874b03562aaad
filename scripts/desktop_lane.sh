#!/usr/bin/env bash
# The desktop lane alone: the packed installer under Xvfb with openbox,
# driven by xdotool (ctest label "desktop"). The full test command runs it
# too, in both builds; this is for running it by itself, or many times:
#   scripts/desktop_lane.sh [BUILD_DIR] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
repeats=${2:-1}
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target desktop_tests dbinstall dbipack dbipebuild dbidemo dbi_xshot
ctest --test-dir "$build" -L desktop --output-on-failure --repeat "until-fail:$repeats"
