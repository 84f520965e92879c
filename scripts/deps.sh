#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Prints one line
# per step; the package manager's own output goes to a log file, which a failure names.
#   EXAM_DEPS_LOG=FILE   the log file (default: build/deps.log in the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-multimedia-dev
  libqt6sql6-sqlite libqt6sql6-psql libgl-dev libssl-dev libpq-dev libsqlite3-dev libxlsxwriter-dev libzip-dev zlib1g-dev libfreexl-dev
  qt6-translations-l10n fonts-wqy-zenhei xvfb xauth socat poppler-utils postgresql
  clang-format libzint-dev zbar-tools qt6-charts-dev libqt6opengl6-dev
  dpkg-dev file systemd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

log="${EXAM_DEPS_LOG:-$(pwd)/build/deps.log}"
mkdir -p "$(dirname "$log")"
: >"$log"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# step TEXT COMMAND...: one line for the step, the command's output into the log.
step() {
  local text="$1"
  shift
  printf '%s … ' "$text"
  local started=$SECONDS
  if "$@" >>"$log" 2>&1 </dev/null; then
    echo "done ($((SECONDS - started)) s)"
  else
    echo "failed"
    echo "The package manager's messages are in $log" >&2
    exit 1
  fi
}

echo "Installing the Debian packages this system needs (details in $log)"
step "Reading the package lists" $SUDO apt-get update
step "Installing the packages (${#missing[@]})" \
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
