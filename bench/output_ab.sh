#!/usr/bin/env bash
# The output path of two builds side by side: whole runs of vxsql --csv
# (SELECT * of big_1m.csv, the same sorted, NAME with its count, all rows
# printed) and of pyodbc fetching SELECT * of big_1m.csv into Python
# objects, old and new in turns (A, B, A, B ...) so that a noisy machine
# treats both alike; prints the medians and the ratio old / new. The two
# builds are expected to print the same bytes: the script says so when
# they do not.
#
# usage: bench/output_ab.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]   (default 5)
# Data: $VXBENCH_DATA (default /tmp/vxbench), made by gen_data.py when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(realpath "$1") new=$(realpath "$2") rounds=${3:-5}
data=$(realpath -m "${VXBENCH_DATA:-/tmp/vxbench}")
[ -f "$data/big_1m.csv" ] || python3 "$here/../../shared/bench/gen_data.py" "$data"

work=$(mktemp -d /tmp/vxoXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/profile" "$work/scratch"
ln -s "$data" "$work/data"
printf '[Intl]\nsLanguage=enu\n' >"$work/profile/WIN.INI"
printf '[VXTXT]\nCharSet=ANSI\n' >"$work/profile/VXX.INI"
export HOME="$work" XDG_CONFIG_HOME="$work" TMPDIR="$work/scratch"

big='BIG_1M.CSV (HEADERLINE=1, DELIMITER=",", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE("MM/DD/YYYY")) B'
labels=("SELECT *" "Q2 ORDER BY AMOUNT DESC" "Q7 NAME, COUNT(*)")
queries=("SELECT * FROM $big" "SELECT * FROM $big ORDER BY AMOUNT DESC" "SELECT NAME, COUNT(*) FROM $big GROUP BY NAME")

for build in "$old" "$new"; do
    mkdir -p "$work/odbc$build"
    printf '[ZORER01]\nDriver=%s\n' "$build/odbc/libzorer01odbc.so" >"$work/odbc$build/odbcinst.ini"
    : >"$work/odbc$build/odbc.ini"
done
cat >"$work/fetch.py" <<PY
import pyodbc
cnxn = pyodbc.connect("Driver=ZORER01;Directory=$data")
cursor = cnxn.execute('SELECT * FROM BIG_1M.CSV (CHARSET=ANSI, HEADERLINE=1, DELIMITER=",")')
n = 0
while True:
    rows = cursor.fetchmany(10000)
    if not rows:
        break
    n += len(rows)
print(n)
PY

seconds() {  # output file, command... ; prints the wall time of one run
    local out=$1 start end
    shift
    start=$(date +%s.%N)
    "$@" >"$out"
    end=$(date +%s.%N)
    awk "BEGIN { printf \"%.3f\", $end - $start }"
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
report() {  # label, old times..., new times... (rounds each)
    local label=$1
    shift
    local a=("${@:1:rounds}") b=("${@:rounds+1:rounds}")
    local ma mb
    ma=$(median "${a[@]}") mb=$(median "${b[@]}")
    printf '%-36s old %6.3f s   new %6.3f s   old/new %.2f\n' "$label" "$ma" "$mb" "$(awk "BEGIN { print $ma / $mb }")"
}

cd "$work/data"
for i in "${!queries[@]}"; do
    a=() b=()
    for ((r = 1; r <= rounds; ++r)); do
        a+=("$(seconds "$work/old.out" "$old/tools/vxsql" --profile "$work/profile" --csv "${queries[$i]}")")
        b+=("$(seconds "$work/new.out" "$new/tools/vxsql" --profile "$work/profile" --csv "${queries[$i]}")")
    done
    cmp -s "$work/old.out" "$work/new.out" || echo "${labels[$i]}: the two builds print different bytes" >&2
    report "vxsql --csv ${labels[$i]}" "${a[@]}" "${b[@]}"
done
a=() b=()
for ((r = 1; r <= rounds; ++r)); do
    a+=("$(ODBCSYSINI="$work/odbc$old" ODBCINI="$work/odbc$old/odbc.ini" seconds "$work/old.out" /usr/bin/python3 "$work/fetch.py")")
    b+=("$(ODBCSYSINI="$work/odbc$new" ODBCINI="$work/odbc$new/odbc.ini" seconds "$work/new.out" /usr/bin/python3 "$work/fetch.py")")
done
report "pyodbc SELECT *" "${a[@]}" "${b[@]}"
