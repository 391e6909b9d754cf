#!/usr/bin/env bash
# The setup dialogs in real windows: builds the driver, its window backend
# and the window tests in the plain build folder (build/, which the test
# command has built already, so nothing is compiled twice), checks that the
# driver itself needs no X or toolkit library, then runs the window tests
# under xvfb-run (real key events through xdotool).
set -euo pipefail
cd "$(dirname "$0")/../.."
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build >/dev/null
cmake --build build -j "$JOBS" --target zorer01 zorer01fl test_window
needed=$(readelf -d build/driver/libzorer01.so | grep NEEDED || true)
if echo "$needed" | grep -Eiq 'libX|fltk'; then
  echo "libzorer01.so needs a window library:" >&2
  echo "$needed" >&2
  exit 1
fi
xvfb-run -a -s "-screen 0 1024x768x24 -noreset" build/tests/test_window
