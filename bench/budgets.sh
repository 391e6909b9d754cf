#!/usr/bin/env bash
# One query under two setups, whole processes, alternating A, B, A, B: the
# same vxsql under two memory budgets (a join index that fits against one
# that spills, groups in memory against a small SortMemory), or two vxsql
# builds under one budget (before and after a change). Prints the median
# wall time and peak resident memory of each, and whether the two outputs
# are byte for byte the same.
#
# usage: bench/budgets.sh QUERY [A_SETTINGS] [B_SETTINGS]
#   QUERY       a label of the queries below (J1, J2, G1 to G4) or SQL text, in
#               which $big, $small, $mid, $cities and $ten (big_10m.csv, made
#               by bench/repeat_csv.sh) stand for the tables
#   A_SETTINGS  VXX.INI [VXTXT] lines for A, ';'-separated (default none)
#   B_SETTINGS  the same for B (default: A's)
# Environment: VXSQL_A, VXSQL_B (default build/tools/vxsql beside this
#   folder), DATA_DIR (default $VXBENCH_DATA or /tmp/vxbench, made by
#   gen_data.py), ROUNDS (default 5).
# Examples:
#   bench/budgets.sh J1 "" "JoinIndexMemory=1024"
#   bench/budgets.sh G1 "" "SortMemory=16384"
#   VXSQL_A=/tmp/old/vxsql bench/budgets.sh G1
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
default=$here/../build/tools/vxsql
vxa=$(realpath "${VXSQL_A:-$default}")
vxb=$(realpath "${VXSQL_B:-$default}")
data=$(realpath -m "${DATA_DIR:-${VXBENCH_DATA:-/tmp/vxbench}}")
rounds=${ROUNDS:-5}
query=${1:?usage: bench/budgets.sh QUERY [A_SETTINGS] [B_SETTINGS]}
seta=${2:-}
setb=${3-$seta}

[ -f "$data/big_1m.csv" ] || python3 "$here/../../shared/bench/gen_data.py" "$data"
# A million rows in 80,000 groups of about 12 (the same bytes on every run).
[ -f "$data/g80k.csv" ] || python3 -c "
import random, sys
r = random.Random(7)
with open(sys.argv[1], 'w') as f:
    f.write('K,V\\n')
    for i in range(1000000):
        f.write('k%05d,%d.%02d\\n' % (r.randrange(80000), r.randrange(10000), r.randrange(100)))
" "$data/g80k.csv"

work=$(mktemp -d /tmp/vxbXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/a" "$work/b" "$work/scratch"
ln -s "$data" "$work/data"
for side in a b; do
    settings=$seta
    [ $side = b ] && settings=$setb
    printf '[Intl]\nsLanguage=enu\n' >"$work/$side/WIN.INI"
    { printf '[VXTXT]\nCharSet=ANSI\n'; tr ';' '\n' <<<"$settings"; echo; } >"$work/$side/VXX.INI"
done

dos() { echo "C:$1" | tr '/' '\\' | tr '[:lower:]' '[:upper:]'; }
big="$(dos "$work/data/big_1m.csv") (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) B"
small="$(dos "$work/data/big_100k.csv") (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) S"
ten="$(dos "$work/data/big_10m.csv") (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) B"
mid="$(dos "$work/data/g80k.csv") (HEADERLINE=1, DELIMITER=\",\", CHAR(6), NUM(7,2)) M"
cities="$(dos "$work/data/cities.txt") (HEADERLINE=1, DELIMITER=\",\", CHAR(12), CHAR(10)) C"
case $query in
    # the big table reached through its join index
    J1) sql="SELECT C.REGION, COUNT(*), SUM(B.AMOUNT) FROM $cities, $big WHERE B.CITY = C.CITY GROUP BY C.REGION" ;;
    # an index of a million keys, probed by 100,000 records
    J2) sql="SELECT COUNT(*), SUM(B.AMOUNT) FROM $small, $big WHERE B.ID = S.ID" ;;
    # about a million groups: COUNT; SUM, MIN and MAX; and a few groups
    G1) sql="SELECT NAME, COUNT(*) FROM $big GROUP BY NAME" ;;
    G2) sql="SELECT NAME, SUM(AMOUNT), MIN(DAY), MAX(CITY) FROM $big GROUP BY NAME" ;;
    G3) sql="SELECT CITY, COUNT(*), SUM(AMOUNT), AVG(AMOUNT) FROM $big GROUP BY CITY" ;;
    # 80,000 groups of about 12 rows (g80k.csv, made here)
    G4) sql="SELECT K, COUNT(*), SUM(V), MAX(V) FROM $mid GROUP BY K" ;;
    # SQL text: $big, $small, $mid, $cities and $ten stand for the tables
    *) sql=${query//\$big/$big}; sql=${sql//\$small/$small}; sql=${sql//\$cities/$cities}; sql=${sql//\$mid/$mid}
       sql=${sql//\$ten/$ten} ;;
esac

run() {  # side vxsql; prints "seconds peak-kilobytes"
    /usr/bin/time -f '%e %M' -o "$work/time" env TMPDIR="$work/scratch" "$2" --profile "$work/$1" \
        --csv "$sql" >"$work/$1.out" 2>"$work/err" || {
        echo "failed ($1):" >&2
        cat "$work/err" >&2
        exit 1
    }
    cat "$work/time"
}

ta="" ma="" tb="" mb=""
for ((r = 1; r <= rounds; r++)); do
    read -r t m < <(run a "$vxa"); ta+="$t "; ma+="$m "
    read -r t m < <(run b "$vxb"); tb+="$t "; mb+="$m "
done

median() { tr ' ' '\n' | { grep -v '^$' || true; } | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
same=no
cmp -s "$work/a.out" "$work/b.out" && same=yes
echo "$query: medians of $rounds alternating rounds (wall s, peak MB); same output: $same"
printf 'A  %6s s  %6.1f MB  (%s; %s)\n' "$(median <<<"$ta")" "$(median <<<"$ma" | awk '{ print $1 / 1024 }')" "$vxa" "${seta:-defaults}"
printf 'B  %6s s  %6.1f MB  (%s; %s)\n' "$(median <<<"$tb")" "$(median <<<"$mb" | awk '{ print $1 / 1024 }')" "$vxb" "${setb:-defaults}"
