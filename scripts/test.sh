#!/usr/bin/env bash
# Builds and runs the whole test suite: once as a normal build, once with AddressSanitizer
# and UndefinedBehaviorSanitizer, SQLite and PostgreSQL alike.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

bash scripts/build.sh build
bash scripts/build.sh build-asan -DEXAM_SANITIZE=ON -DEXAM_BUILD_BENCH=OFF

pgdir=$(mktemp -d /tmp/exam-pg.XXXXXX)
chmod 755 "$pgdir"
port=$(( 20000 + RANDOM % 20000 ))
cleanup() { bash scripts/pg.sh stop "$pgdir/srv"; rm -rf "$pgdir"; }
trap cleanup EXIT
bash scripts/pg.sh start "$pgdir/srv" "$port"
export EXAM_TEST_PG_HOST=127.0.0.1 EXAM_TEST_PG_PORT="$port" EXAM_TEST_PG_USER=postgres
export EXAM_TEST_PG_DIR="$pgdir/srv"

status=0
echo "== tests =="
ctest --test-dir build --output-on-failure -j2 || status=1
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
# Leak detection stays off: Qt keeps some allocations until exit on purpose.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2 || status=1
exit $status
