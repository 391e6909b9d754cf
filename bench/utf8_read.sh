#!/usr/bin/env bash
# Reading UTF-8 tables beside ANSI ones: a filtered count over big_1m.csv
# read as ANSI and as UTF-8 (ASCII text: the same bytes), and over a copy
# with accented letters (o -> ö, e -> é) in UTF-8 beside its Windows-1252
# copy. The four runs alternate, ROUNDS times (default 5); the medians and
# their ratios are printed.
#
# usage: bench/utf8_read.sh [BUILD_DIR]   (default: build)
# Data: $VXBENCH_DATA (default /tmp/vxbench), made by gen_data.py when missing;
# the two copies are made beside it once.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
vxsql="$build/tools/vxsql"
data="${VXBENCH_DATA:-/tmp/vxbench}"
rounds="${ROUNDS:-5}"
[ -f "$data/big_1m.csv" ] || python3 ../shared/bench/gen_data.py "$data"
[ -f "$data/accent8.csv" ] || sed 's/o/ö/g; s/e/é/g' "$data/big_1m.csv" > "$data/accent8.csv"
[ -f "$data/accentw.csv" ] || iconv -f UTF-8 -t CP1252 "$data/accent8.csv" > "$data/accentw.csv"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dos() { echo "C:$1" | tr '/' '\\' | tr '[:lower:]' '[:upper:]'; }
query() {  # file, charset
  echo "SELECT NAME FROM $(dos "$data/$1") (CHARSET=$2, HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) WHERE AMOUNT > 5000"
}
labels=("big_1m.csv ANSI" "big_1m.csv UTF8" "accentw.csv ANSI" "accent8.csv UTF8")
queries=("$(query big_1m.csv ANSI)" "$(query big_1m.csv UTF8)" "$(query accentw.csv ANSI)"
         "$(query accent8.csv UTF8)")
declare -a times
for ((r = 0; r < rounds; ++r)); do
  for k in 0 1 2 3; do
    start=$(date +%s.%N)
    TMPDIR="$scratch" "$vxsql" --profile "$scratch" --count "${queries[$k]}" > /dev/null
    end=$(date +%s.%N)
    times[$k]+="$(awk "BEGIN { print $end - $start }") "
  done
done
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -a m
for k in 0 1 2 3; do
  m[$k]=$(echo "${times[$k]}" | median)
  printf '%-20s median %6.3f s\n' "${labels[$k]}" "${m[$k]}"
done
printf 'UTF8 / ANSI, ASCII text:    %.2f\n' "$(awk "BEGIN { print ${m[1]} / ${m[0]} }")"
printf 'UTF8 / ANSI, accented text: %.2f\n' "$(awk "BEGIN { print ${m[3]} / ${m[2]} }")"
