#!/usr/bin/env bash
# Installs the missing packages, builds the three programs, provisions a demo site on the
# embedded SQLite database (once; later runs reuse it) and starts the programs on it. The
# tests and benchmarks are built by scripts/test.sh.
#   EXAM_SITE_DIR=DIR        the site folder (default: .site/demo in the repository)
#   EXAM_ADMIN_PASSWORD=PW   the administrator's password of a new site (default: random)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/deps.sh
echo "Building examstation, examserver and examsetup (the first time takes a while)."
bash scripts/build.sh build -- examstation examserver examsetup examxlsread examlink

bin="$root/build/bin"
site="${EXAM_SITE_DIR:-$root/.site/demo}"
mkdir -p "$(dirname "$site")"
site="$(cd "$(dirname "$site")" && pwd)/$(basename "$site")"
admin="系统管理员"

if [ -f "$site/zidozo数据库.mdb" ]; then
  echo "Site: $site (reused)"
  echo "Administrator: $admin"
  echo "Password: the one printed when this site was made;" \
       "to set a new one: $bin/examsetup admin-password --site \"$site\""
  echo "Restore passphrases: the ones printed when this site was made;" \
       "to set new ones: $bin/examsetup passphrase --site \"$site\""
else
  password="${EXAM_ADMIN_PASSWORD:-}"
  if [ -z "$password" ]; then
    password="$(head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')"
    password="${password:0:12}"
  fi
  # The password goes through standard input, not the command line (process lists).
  made="$(printf '%s\n' "$password" | "$bin/examsetup" init --site "$site" --admin-password-stdin)"
  "$bin/examsetup" demo --site "$site" >/dev/null
  echo "Site: $site (new, with the demo catalogue; demo operators' password: 123456)"
  echo "Administrator: $admin"
  echo "Password: $password"
  # The restore passphrases, made up by init and shown this once.
  printf '%s\n' "$made" | grep '^Restore passphrase' || true
fi

server="$bin/examserver"
station="$bin/examstation"
if [ ! -x "$server" ] && [ ! -x "$station" ]; then
  echo "examserver and examstation are not built yet; the site is ready."
  exit 0
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  if [ -e /tmp/.X77-lock ] && kill -0 "$(tr -d ' ' </tmp/.X77-lock)" 2>/dev/null; then
    echo "No DISPLAY: using the X server already on :77."
  else
    echo "No DISPLAY: starting Xvfb on :77 (a virtual screen, 1280x800)."
    Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
    pids+=("$!")
    for _ in $(seq 50); do
      [ -e /tmp/.X11-unix/X77 ] && break
      sleep 0.1
    done
  fi
  export DISPLAY=:77
fi

if [ -x "$server" ]; then
  echo "Starting examserver."
  "$server" --site "$site" </dev/null &
  server_pid=$!
  pids=("$server_pid" "${pids[@]}")
  sleep 1
fi
# The analysers' link service, when the site has analysers (examsetup analyser add).
link="$bin/examlink"
if [ -x "$link" ] && [ -n "$("$bin/examsetup" analyser list --site "$site" 2>/dev/null)" ]; then
  echo "Starting examlink (log: $site/日志/examlink.log)."
  "$link" --site "$site" </dev/null &
  pids=("$!" "${pids[@]}")
fi
if [ -x "$station" ]; then
  echo "Starting examstation."
  "$station" --site "$site" </dev/null
elif [ -n "${server_pid:-}" ]; then
  wait "$server_pid"
fi
