#!/usr/bin/env bash
# Formats every tracked C++ source (.cpp, .h) with the repository's .clang-format.
#
# --check: changes nothing; lists the files whose formatting differs from .clang-format
# and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format=$(command -v clang-format-14 || command -v clang-format) ||
  { echo "clang-format is not installed (bash scripts/deps.sh installs it)" >&2; exit 1; }
list_sources() { git ls-files -z -- '*.cpp' '*.h'; }

if [ "${1:-}" = "--check" ]; then
  # clang-format names each line it would change as "FILE:LINE:COLUMN: warning: …".
  differing=$({ list_sources | xargs -0 "$clang_format" --dry-run 2>&1 || true; } |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
  if [ -n "$differing" ]; then
    echo "Formatting differs from .clang-format (bash scripts/format.sh formats them):"
    echo "$differing"
    exit 1
  fi
  exit 0
fi

list_sources | xargs -0 "$clang_format" -i
