#!/usr/bin/env bash
# vxsql beside sqlite3 on the shared benchmark data: a filtered count over
# big_1m.csv and the join of big_1m.csv with cities.txt (sqlite3 imports
# the files into memory first; its import time is shown apart).
#
# usage: bench/cursor_vs_sqlite.sh [BUILD_DIR]   (default: build)
# Data: $VXBENCH_DATA (default /tmp/vxbench), made by gen_data.py when missing.
# The join runs a nested loop of 1,000,000 x 1,000 records in the driver:
# expect minutes. JOIN_FILE=big_100k.csv runs it over the first 100,000 rows.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
vxsql="$build/tools/vxsql"
data="${VXBENCH_DATA:-/tmp/vxbench}"
join_file="${JOIN_FILE:-big_1m.csv}"
[ -f "$data/big_1m.csv" ] || python3 ../shared/bench/gen_data.py "$data"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dos() { echo "C:$1" | tr '/' '\\' | tr '[:lower:]' '[:upper:]'; }
table() {
  echo "$(dos "$data/$1") (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) B"
}
cities="$(dos "$data/cities.txt") (HEADERLINE=1, DELIMITER=\",\", CHAR(12), CHAR(10)) C"

run() {  # label, command...
  local start end
  start=$(date +%s.%N)
  out=$("${@:2}")
  end=$(date +%s.%N)
  printf '%-34s %10s rows  %8.2f s\n' "$1" "$out" "$(awk "BEGIN { print $end - $start }")"
}

echo "vxsql ($build)"
run "filtered count (AMOUNT > 5000)" env TMPDIR="$scratch" "$vxsql" --profile "$scratch" --count \
  "SELECT ID FROM $(table big_1m.csv) WHERE AMOUNT > 5000"
run "join with cities ($join_file)" env TMPDIR="$scratch" "$vxsql" --profile "$scratch" --count \
  "SELECT B.ID, C.REGION FROM $(table "$join_file"), $cities WHERE B.CITY = C.CITY"

echo "sqlite3 (in memory; the whole run includes the .import of the files)"
start=$(date +%s.%N)
sqlite3 :memory: <<SQL
.mode csv
.import $data/big_1m.csv big
.import $data/$join_file joined
.import $data/cities.txt cities
.timer on
.print filtered count:
SELECT COUNT(*) FROM big WHERE CAST(AMOUNT AS REAL) > 5000;
.print join with cities:
SELECT COUNT(*) FROM joined B, cities C WHERE B.CITY = C.CITY;
SQL
end=$(date +%s.%N)
printf 'whole sqlite3 run %.2f s\n' "$(awk "BEGIN { print $end - $start }")"
