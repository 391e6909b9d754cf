#!/bin/sh
# Whole-run timings of ORDER BY, GROUP BY and DISTINCT over big_1m.csv:
# vxsql (the driver reading the text file, result written as CSV to
# /dev/null) against sqlite3 on the same file (imported into an in-memory
# table with typed columns; the import and the query are timed apart).
#
# usage: bench/group_vs_sqlite.sh [VXSQL] [DATA_DIR]
#   VXSQL     default: build/tools/vxsql beside this folder
#   DATA_DIR  default: $VXBENCH_DATA or /tmp/vxbench (made by gen_data.py)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
vxsql=${1:-$here/../build/tools/vxsql}
data=${2:-${VXBENCH_DATA:-/tmp/vxbench}}
file=$data/big_1m.csv
[ -f "$file" ] || { echo "no $file: run gen_data.py first" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 not found" >&2; exit 1; }

work=$(mktemp -d /tmp/vxgbXXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/profile" "$work/scratch"
printf '[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n' >"$work/profile/VXX.INI"
printf '[Intl]\nsLanguage=enu\n' >"$work/profile/WIN.INI"

# The DOS name of the data file: C: is the host root, names upper-cased.
dos="C:$(echo "$file" | tr '/' '\\' | tr 'a-z' 'A-Z')"
# ... with its backslashes doubled for sed's replacement text.
dos_sed=$(printf '%s' "$dos" | sed 's/\\/\\\\/g')

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

run_driver() {
    start=$(now)
    TMPDIR=$work/scratch "$vxsql" --profile "$work/profile" --csv "$1" >/dev/null
    elapsed "$start" "$(now)"
}

import_script() {
    printf 'CREATE TABLE big(ID INTEGER, NAME TEXT, CITY TEXT, AMOUNT REAL, DAY TEXT);\n'
    printf '.import --csv --skip 1 %s big\n' "$file"
}

run_sqlite() {
    { import_script; printf '.output /dev/null\n.timer on\n%s;\n' "$1"; } |
        sqlite3 :memory: 2>&1 | sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p' | tail -1
}

start=$(now)
import_script | sqlite3 :memory:
import=$(elapsed "$start" "$(now)")

printf '%-58s %10s %12s\n' "query" "vxsql s" "sqlite3 s"
printf '%-58s %10s %12.2f\n' "(sqlite3 import of big_1m.csv into memory)" "" "$import"
while IFS='|' read -r label query; do
    [ -n "$label" ] || continue
    d=$(run_driver "$(echo "$query" | sed "s|{BIG}|$dos_sed|g")")
    s=$(run_sqlite "$(echo "$query" | sed "s|{BIG}|big|g")")
    printf '%-58s %10.2f %12.2f\n' "$label" "$d" "$s"
done <<'QUERIES'
ORDER BY AMOUNT (all rows)|SELECT ID, AMOUNT FROM {BIG} ORDER BY AMOUNT
ORDER BY CITY, NAME (all rows)|SELECT ID, CITY, NAME FROM {BIG} ORDER BY CITY, NAME
GROUP BY CITY: COUNT, SUM, AVG|SELECT CITY, COUNT(*), SUM(AMOUNT), AVG(AMOUNT) FROM {BIG} GROUP BY CITY
GROUP BY NAME: COUNT (about 1M groups)|SELECT NAME, COUNT(*) FROM {BIG} GROUP BY NAME
GROUP BY CITY: COUNT(DISTINCT NAME)|SELECT CITY, COUNT(DISTINCT NAME) FROM {BIG} GROUP BY CITY
DISTINCT CITY|SELECT DISTINCT CITY FROM {BIG}
DISTINCT NAME|SELECT DISTINCT NAME FROM {BIG}
QUERIES
