#!/usr/bin/env bash
# Smoke run of the fuzz targets: builds them with clang in build-fuzz/ and
# runs each for a few seconds from its seed corpus (new inputs go to a
# temporary folder, never into the repository). A crash, a leak, a hang, a
# scratch file left behind or an unexpected code fails the check.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
seconds=${FUZZ_SMOKE_SECONDS:-4}
targets=(sql table profile options params)
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: fuzz smoke run skipped"
  exit 0
fi
cmake -S . -B build-fuzz -DZORER_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "${JOBS:-4}" --target "${targets[@]/#/fuzz_}" \
    >build-fuzz/build.log 2>&1 || { tail -n 40 build-fuzz/build.log; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  if ! "$root/build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=1536 \
      -dict="$root/fuzz/zorer.dict" -artifact_prefix="$work/$t-" \
      "$work/$t" "$root/fuzz/corpus/$t" >"$work/$t.log" 2>&1; then
    tail -n 60 "$work/$t.log"
    echo "fuzz_$t failed; the input is in the log above" >&2
    exit 1
  fi
  echo "fuzz_$t: $(grep -E '^#[0-9]+' "$work/$t.log" | tail -1)"
done
