#!/usr/bin/env bash
# Builds and runs the whole test suite: once as a normal build, once with AddressSanitizer
# and UndefinedBehaviorSanitizer, SQLite and PostgreSQL alike.
#
# --quick: the short loop while working. One normal build, no PostgreSQL server started
# (the PostgreSQL cases run only when EXAM_TEST_PG_* names a server, else they are
# skipped), and only the tests labelled neither slow nor process. Further arguments go to
# ctest, e.g. "scripts/test.sh --quick -R registration".
#
# Both check the sources' formatting against .clang-format (scripts/format.sh --check); a
# difference fails the run once the tests have run.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi

bash scripts/deps.sh

unformatted=0
bash scripts/format.sh --check || unformatted=1

if [ "$quick" -eq 1 ]; then
  bash scripts/build.sh build
  status=0
  ctest --test-dir build --output-on-failure -j"$(nproc)" -LE 'slow|process' "$@" || status=1
  exit $(( status | unformatted ))
fi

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
exit $(( status | unformatted ))
