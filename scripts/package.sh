#!/usr/bin/env bash
# Builds the Debian packages examstation, examserver, examsetup and examlink (CPack, from
# the install rules) into build-package/ or the folder given, from the programs built in
# build/ (EXAM_PACKAGE_BUILD=DIR names another build folder). Prints the packages made.
#   scripts/package.sh [OUTPUT_DIR]
# Install them with apt, which fetches what they depend on:
#   apt install ./build-package/examserver_*.deb ./build-package/examsetup_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build-package}"
build="${EXAM_PACKAGE_BUILD:-build}"

bash scripts/build.sh "$build" -- examstation examserver examsetup examlink examxlsread
mkdir -p "$out"
out="$(cd "$out" && pwd)"
rm -f "$out"/*.deb
log="$out/cpack.log"
if ! cpack --config "$build/CPackConfig.cmake" -B "$out" >"$log" 2>&1; then
  cat "$log" >&2
  echo "cpack failed; its messages are above and in $log" >&2
  exit 1
fi
rm -rf "$out/_CPack_Packages"
for deb in "$out"/*.deb; do
  printf '%s\t%s KB\n' "$deb" "$(( $(stat -c %s "$deb") / 1024 ))"
done
