#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang clang-14 clang-format-14 libclang-rt-14-dev llvm-14 lld-14
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-regex-dev libboost-filesystem-dev
  p7zip-full qt6-base-dev fonts-dejavu-core xvfb xauth
  openbox xdotool x11-utils
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
for attempt in 1 2; do
  if $sudo apt-get update -qq && \
     DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    exit 0
  fi
  echo "apt-get failed (attempt $attempt)" >&2
  sleep 5
done
exit 1
