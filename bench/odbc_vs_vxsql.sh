#!/usr/bin/env bash
# SELECT * of big_1m.csv through the ODBC driver (pyodbc, every row fetched
# into Python objects) beside the same through vxsql --csv, run in turns
# (A, B, A, B, ...) so that a noisy machine treats both alike; prints each
# run, the medians and their ratio.
#
# usage: bench/odbc_vs_vxsql.sh [BUILD_DIR] [ROUNDS]   (default: build 5)
# Data: $VXBENCH_DATA (default /tmp/vxbench), made by gen_data.py when missing.
# Both read the table with the same options (header line, ANSI, comma) and
# the same profile-free defaults otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-5}"
data="${VXBENCH_DATA:-/tmp/vxbench}"
[ -f "$data/big_1m.csv" ] || python3 ../shared/bench/gen_data.py "$data"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cat > "$scratch/odbcinst.ini" <<INI
[ZORER01]
Driver=$PWD/$build/odbc/libzorer01odbc.so
INI
: > "$scratch/odbc.ini"
export ODBCSYSINI="$scratch" ODBCINI="$scratch/odbc.ini" HOME="$scratch" XDG_CONFIG_HOME="$scratch" TMPDIR="$scratch"

sql='SELECT * FROM BIG_1M.CSV (CHARSET=ANSI, HEADERLINE=1, DELIMITER=",")'
cat > "$scratch/fetch.py" <<PY
import sys, pyodbc
cnxn = pyodbc.connect("Driver=ZORER01;Directory=$data")
cursor = cnxn.execute(sys.argv[1])
n = 0
while True:
    rows = cursor.fetchmany(10000)
    if not rows:
        break
    n += len(rows)
print(n)
PY

seconds() {  # command... ; prints the wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@" > "$scratch/out"
  end=$(date +%s.%N)
  awk "BEGIN { printf \"%.3f\", $end - $start }"
}

odbc=() vx=()
for ((i = 1; i <= rounds; ++i)); do
  a=$(seconds /usr/bin/python3 "$scratch/fetch.py" "$sql")
  rows=$(cat "$scratch/out")
  b=$(cd "$data" && seconds "$OLDPWD/$build/tools/vxsql" --csv "$sql")
  lines=$(($(wc -l < "$scratch/out") - 1))
  printf 'round %d: pyodbc %s s (%s rows)   vxsql --csv %s s (%s rows)\n' "$i" "$a" "$rows" "$b" "$lines"
  odbc+=("$a") vx+=("$b")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
mo=$(median "${odbc[@]}") mv=$(median "${vx[@]}")
printf 'median: pyodbc %s s, vxsql --csv %s s, ratio pyodbc/vxsql %.2f\n' "$mo" "$mv" "$(awk "BEGIN { print $mo / $mv }")"
