#!/usr/bin/env bash
# Builds the driver and every test, then runs the tests twice: in a plain
# build and under AddressSanitizer + UndefinedBehaviorSanitizer. Then each
# script of scripts/test.d runs in name order (checks that need a build of
# their own, such as another sanitizer or a display); each builds only what
# it runs. JOBS sets the build and test parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export JOBS="${JOBS:-$(nproc)}"
passed=0
for variant in build:OFF build-asan:ON; do
  dir=${variant%%:*}
  sanitize=${variant##*:}
  echo "== $dir (sanitizers $sanitize)"
  cmake -S . -B "$dir" -DZORER_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  log="$(mktemp)"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" --timeout 600) | tee "$log"
  count=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -1)
  rm -f "$log"
  passed=$((passed + ${count:-0}))
done
for check in scripts/test.d/*.sh; do
  [ -e "$check" ] || continue
  echo "== $check"
  bash "$check"
  passed=$((passed + 1))
done
# Every failure above stops the script, so reaching here means none failed.
echo "tests: $passed passed, 0 failed"
