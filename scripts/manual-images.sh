#!/usr/bin/env bash
# Takes the screenshots of the older windows in the operators' manual again
# (docs/manual/images: login, registration, requests, results-*, analyser-settings,
# unmatched-results): builds manualimages (CMake option EXAM_MANUAL_IMAGES, off by default)
# into build/ and runs it under Xvfb, on a demo site of its own in a temporary folder.
#   scripts/manual-images.sh [OUTPUT_FOLDER]   (default: docs/manual/images)
# Look at every picture before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-docs/manual/images}"
bash scripts/build.sh build -DEXAM_MANUAL_IMAGES=ON -- manualimages
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" build/bin/manualimages "$out"
