#!/usr/bin/env bash
# Pictures of the setup dialogs and of a help window, taken under Xvfb from
# the real window backend: build/screenshots/*.png (open options delimited
# and fixed width, save options, parse line with a guessed line, define
# field for a date, the parse line's help topic, a warning box).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build >/dev/null
cmake --build build -j "$JOBS" --target zorer01 zorer01fl test_window
out="$PWD/build/screenshots"
rm -rf "$out"
mkdir -p "$out"
ZORER_SCREENSHOTS="$out" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" \
  build/tests/test_window --gtest_filter=Windows.Screenshots
ls "$out"
