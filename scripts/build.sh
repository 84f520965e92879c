#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given), passing further CMake options on;
# after "--" only the targets named there are built (default: everything).
#   scripts/build.sh build -DEXAM_SANITIZE=ON
#   scripts/build.sh build -- examstation examserver examsetup
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
launcher=()
# A compiler cache, where the machine has one, makes rebuilds of unchanged files quick.
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "${options[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
