#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for as long as asked, one process each,
# side by side, then prints each target's executions, coverage and findings.
#
#   scripts/fuzz.sh SECONDS [TARGET ...]     (targets: sql table profile options params)
#
# FUZZ_OUT (default /tmp/zorer-fuzz) holds per target a growing corpus
# (seeded from fuzz/corpus/TARGET), the log and any crashing input
# (TARGET-crash-..., TARGET-timeout-..., TARGET-leak-...). The build goes to
# FUZZ_BUILD (default build-fuzz/) with clang, using JOBS cores (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET ...]}
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(sql table profile options params)
out=${FUZZ_OUT:-/tmp/zorer-fuzz}
jobs=${JOBS:-4}
build=${FUZZ_BUILD:-build-fuzz}

cmake -S . -B "$build" -DZORER_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" >/dev/null

mkdir -p "$out"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus-$t"
  # -timeout: an input still running after 30 s is reported as a hang.
  "$root/$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=1536 \
      -print_final_stats=1 -dict="$root/fuzz/zorer.dict" -artifact_prefix="$out/$t-" \
      "$out/corpus-$t" "$root/fuzz/corpus/$t" >"$out/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || status=1
done
for t in "${targets[@]}"; do
  last=$(grep -E '^#[0-9]+' "$out/$t.log" | tail -1 || true)
  findings=$(ls "$out" | grep -c "^$t-" || true)
  echo "$t: ${last:-no progress line}; findings: $findings"
done
exit $status
