#!/usr/bin/env bash
# Tables and results beyond the sizes the test command can afford: checks
# that vxsql reads them and answers right, against answers derived from the
# 1,000,000-row file of the shared generator.
#
#   1. Within the old limits: the benchmark queries of bench/peers.sh over
#      big_1m.csv give the same bytes as an earlier build (when OLD is given).
#   2. 10,000,000 rows (big_1m.csv's records ten times, 430 MB): Q1-Q7 give
#      the 1M answers scaled: counts and sums times ten, each ORDER BY group
#      of equal keys ten times over in file order, the same averages.
#   3. A table of 2.2 GB (the records 52 times): counted and filtered,
#      grouped, and joined as the outer and as the inner table (the inner
#      one through a join index of wide offsets).
#   4. A result beyond 2^24 rows (20,800,000 rows of the 2.2 GB table, sorted).
#   5. A sparse file beyond 4 GiB: records before and after a hole of NUL
#      bytes (dropped as control characters), counted and filtered, and
#      joined as the inner table.
#
# usage: scripts/big_data.sh [VXSQL] [OLD_VXSQL]
#   VXSQL      default: build/tools/vxsql beside this folder
#   OLD_VXSQL  a build to compare with within the old limits (step 1); it is
#              also run on steps 2-4 to show what it answered there
# Environment: DATA_DIR (default /tmp/vxbig; about 2.7 GB is written there and
#   left for the next run; remove it when done), STEPS (e.g. "1 3").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vxsql=$(realpath "${1:-$here/../build/tools/vxsql}")
old=${2:+$(realpath "$2")}
data=$(realpath -m "${DATA_DIR:-/tmp/vxbig}")
steps=${STEPS:-1 2 3 4 5}
[ -x "$vxsql" ] || { echo "no $vxsql: build vxsql first" >&2; exit 1; }

mkdir -p "$data"
[ -f "$data/big_1m.csv" ] || python3 "$here/../../shared/bench/gen_data.py" "$data"
# The records of big_1m.csv n times under its header line.
repeat() { "$here/../bench/repeat_csv.sh" "$data/big_1m.csv" "$1" "$2"; }

# DOS names are 8.3 names: the work folder's name is one, and the data is
# reached through a link inside it.
work=$(mktemp -d /tmp/vxbXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/profile" "$work/scratch" "$work/out"
ln -s "$data" "$work/data"
printf '[Intl]\nsLanguage=enu\n' >"$work/profile/WIN.INI"
printf '[VXTXT]\nCharSet=ANSI\n' >"$work/profile/VXX.INI"
dos() { echo "C:$1" | tr '/' '\\' | tr '[:lower:]' '[:upper:]'; }
table() { echo "$(dos "$work/data/$1") (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) B"; }
cities="$(dos "$work/data/cities.txt") (HEADERLINE=1, DELIMITER=\",\", CHAR(12), CHAR(10)) C"

# run BINARY SQL OUT: the CSV answer in OUT, "seconds KB" on stdout; a
# failure leaves its message in OUT.err.
run() {
    /usr/bin/time -o "$3.time" -f '%e %M' env TMPDIR="$work/scratch" "$1" --profile "$work/profile" \
        --csv "$2" >"$3" 2>"$3.err" || true
    tail -n 1 "$3.time" | awk '{ printf "%s s, %s KB", $1, $2 }'
}

# What the old build said where it answered (its first error, if any).
old_said() { echo "       the old build: $(head -c 120 "$1" | tr '\n' ' ' | grep . || echo "no error")"; }

failures=0
check() {  # label, status (0 good)
    if [ "$2" -eq 0 ]; then echo "  ok   $1"; else echo "  FAIL $1"; failures=$((failures + 1)); fi
}

queries() {  # the queries of bench/peers.sh over table $1
    local b=$1
    echo "Q1|SELECT COUNT(*) FROM $b WHERE AMOUNT > 5000"
    echo "Q2|SELECT * FROM $b ORDER BY AMOUNT DESC"
    echo "Q3|SELECT CITY, COUNT(*), SUM(AMOUNT), AVG(AMOUNT) FROM $b GROUP BY CITY"
    echo "Q4|SELECT DISTINCT CITY FROM $b"
    echo "Q5|SELECT C.REGION, COUNT(*), SUM(B.AMOUNT) FROM $b, $cities WHERE B.CITY = C.CITY GROUP BY C.REGION"
    echo "Q5r|SELECT C.REGION, COUNT(*), SUM(B.AMOUNT) FROM $cities, $b WHERE B.CITY = C.CITY GROUP BY C.REGION"
    echo "Q6|SELECT * FROM $b"
    echo "Q7|SELECT NAME, COUNT(*) FROM $b GROUP BY NAME"
}

# The 1M answers, the reference of every later step.
echo "1M rows (big_1m.csv)"
while IFS='|' read -r label sql; do
    r=$(run "$vxsql" "$sql" "$work/out/$label.1m")
    echo "  $label: $r"
    if [ -n "$old" ] && [[ " $steps " == *" 1 "* ]]; then
        run "$old" "$sql" "$work/out/$label.1m.old" >/dev/null
        cmp -s "$work/out/$label.1m" "$work/out/$label.1m.old"
        check "$label: the same bytes as $old" $?
    fi
done < <(queries "$(table big_1m.csv)")

# Scales a 1M answer to n copies of the records (see the header comment).
scale() {  # label, n, 1M answer -> expected answer on stdout
    python3 - "$@" <<'PY'
import csv, sys
label, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = list(csv.reader(open(path, newline='')))
out = csv.writer(sys.stdout, lineterminator='\n')
head, body = rows[0], rows[1:]
out.writerow(head)
if label == 'Q2':  # groups of equal AMOUNT, each n times over
    i = 0
    while i < len(body):
        j = i
        while j < len(body) and body[j][3] == body[i][3]: j += 1
        for _ in range(n): out.writerows(body[i:j])
        i = j
elif label == 'ALL':  # each row n times over
    for r in body:
        for _ in range(n): out.writerow(r)
elif label in ('Q1',):
    out.writerow([int(body[0][0]) * n])
elif label in ('Q3', 'Q5', 'Q5r', 'Q7'):
    for r in body:
        r = list(r)
        r[1] = str(int(r[1]) * n)
        if len(r) > 2: r[2] = repr(float(r[2]) * n)
        out.writerow(r)
else:  # Q4, Q6: the same rows
    out.writerows(body)
PY
}
# Compares an answer with the expected one: texts and counts exactly,
# sums and averages to 12 significant digits (their last digits depend on
# the order of the additions).
same() {  # answer, expected
    python3 - "$1" "$2" <<'PY'
import csv, sys
a = list(csv.reader(open(sys.argv[1], newline='')))
b = list(csv.reader(open(sys.argv[2], newline='')))
if len(a) != len(b): sys.exit(f"{len(a)} rows, expected {len(b)}")
for x, y in zip(a, b):
    if len(x) != len(y): sys.exit(f"{x} vs {y}")
    for u, v in zip(x, y):
        if u == v: continue
        try:
            fu, fv = float(u), float(v)
        except ValueError:
            sys.exit(f"{x} vs {y}")
        if abs(fu - fv) > 1e-12 * max(abs(fu), abs(fv)) or '.' not in u + v: sys.exit(f"{x} vs {y}")
PY
}

if [[ " $steps " == *" 2 "* ]]; then
    repeat 10 "$data/big_10m.csv"
    echo "10M rows (big_10m.csv, $(du -h "$data/big_10m.csv" | cut -f1))"
    while IFS='|' read -r label sql; do
        r=$(run "$vxsql" "$sql" "$work/out/$label.10m")
        if [ "$label" = Q6 ]; then
            head -n 2 "$work/out/$label.1m" >"$work/out/$label.expected"
            head -n 2 "$work/out/$label.10m" >"$work/out/$label.first"
            cmp -s "$work/out/$label.first" "$work/out/$label.expected"
            check "$label ($r): the first row" $?
            [ "$(wc -l <"$work/out/$label.10m")" -eq 10000001 ]
            check "$label: 10,000,000 rows" $?
        else
            scale "$label" 10 "$work/out/$label.1m" >"$work/out/$label.expected"
            msg=$(same "$work/out/$label.10m" "$work/out/$label.expected" 2>&1) && st=0 || st=1
            check "$label ($r): the 1M answer scaled ${msg:+($msg; $(head -c 200 "$work/out/$label.10m.err"))}" $st
        fi
        if [ -n "$old" ]; then
            run "$old" "$sql" "$work/out/$label.10m.old" >/dev/null
            old_said "$work/out/$label.10m.old.err"
        fi
        rm -f "$work/out/$label.10m" "$work/out/$label.10m.old"
    done < <(queries "$(table big_10m.csv)")
fi

if [[ " $steps " == *" 3 "* || " $steps " == *" 4 "* ]]; then
    repeat 52 "$data/big_2g.csv"
    big2g=$(table big_2g.csv)
fi
if [[ " $steps " == *" 3 "* ]]; then
    echo "2.2 GB table (big_2g.csv, $(stat -c %s "$data/big_2g.csv") bytes, 52,000,000 rows)"
    r=$(run "$vxsql" "SELECT COUNT(*) FROM $big2g" "$work/out/count")
    [ "$(tail -n 1 "$work/out/count")" = 52000000 ]
    check "COUNT(*) = 52000000 ($r)" $?
    r=$(run "$vxsql" "SELECT COUNT(*) FROM $big2g WHERE AMOUNT > 5000" "$work/out/q1")
    want=$(( $(tail -n 1 "$work/out/Q1.1m") * 52 ))
    [ "$(tail -n 1 "$work/out/q1")" = "$want" ]
    check "COUNT(*) WHERE AMOUNT > 5000 = $want ($r)" $?
    # The grouping, the joins (its outer table this one, then its inner
    # one) and unions over it.
    for label in Q3 Q5 Q5r; do
        sql=$(queries "$big2g" | grep "^$label|" | cut -d'|' -f2-)
        r=$(run "$vxsql" "$sql" "$work/out/$label.2g")
        scale "$label" 52 "$work/out/$label.1m" >"$work/out/$label.expected"
        msg=$(same "$work/out/$label.2g" "$work/out/$label.expected" 2>&1) && st=0 || st=1
        check "$label ($r): the 1M answer scaled ${msg:+($msg; $(head -c 200 "$work/out/$label.2g.err"))}" $st
    done
    for kind in "UNION" "UNION ALL"; do
        u="SELECT ID, NAME FROM %s WHERE ID <= 2 $kind SELECT ID, NAME FROM %s WHERE ID >= 999999"
        # shellcheck disable=SC2059
        run "$vxsql" "$(printf "$u" "$(table big_1m.csv)" "$(table big_1m.csv)")" "$work/out/union.1m" >/dev/null
        # shellcheck disable=SC2059
        r=$(run "$vxsql" "$(printf "$u" "$big2g" "$big2g")" "$work/out/union.2g")
        if [ "$kind" = UNION ]; then cp "$work/out/union.1m" "$work/out/union.expected"
        else scale ALL 52 "$work/out/union.1m" >"$work/out/union.expected"; fi
        cmp -s "$work/out/union.2g" "$work/out/union.expected"
        check "$kind ($r): $(($(wc -l <"$work/out/union.2g") - 1)) rows as expected $(head -c 200 "$work/out/union.2g.err")" $?
    done
    if [ -n "$old" ]; then
        run "$old" "SELECT COUNT(*) FROM $big2g" "$work/out/count.old" >/dev/null
        old_said "$work/out/count.old.err"
    fi
fi
if [[ " $steps " == *" 4 "* ]]; then
    echo "A result beyond 2^24 rows"
    sql="SELECT ID FROM $big2g WHERE ID <= 400000 ORDER BY ID DESC"
    r=$(run "$vxsql" "$sql" "$work/out/ids")
    [ "$(wc -l <"$work/out/ids")" -eq 20800001 ] && tail -n +2 "$work/out/ids" | sort -c -n -r
    check "20,800,000 rows, sorted ($r) $(head -c 200 "$work/out/ids.err")" $?
    # Each ID comes 52 times.
    [ "$(tail -n +2 "$work/out/ids" | uniq -c | awk '$1 != 52' | wc -l)" -eq 0 ]
    check "every ID 52 times" $?
    if [ -n "$old" ]; then
        run "$old" "$sql" "$work/out/ids.old" >/dev/null
        old_said "$work/out/ids.old.err"
    fi
    rm -f "$work/out/ids" "$work/out/ids.old"
fi

if [[ " $steps " == *" 5 "* ]]; then
    echo "Sparse file beyond 4 GiB"
    sparse="$data/sparse.csv"
    python3 - "$sparse" <<'PY'
import sys
with open(sys.argv[1], 'wb') as f:
    f.write(b"ID,NAME\n")
    for i in range(1, 1001): f.write(b"%d,before%d\n" % (i, i))
    f.seek((4 << 30) + 12345)  # a hole of NUL bytes: no disk
    for i in range(1001, 2001): f.write(b"%d,after%d\n" % (i, i))
PY
    st="$(dos "$work/data/sparse.csv") (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12)) S"
    r=$(run "$vxsql" "SELECT COUNT(*), SUM(ID) FROM $st" "$work/out/sparse")
    [ "$(tail -n 1 "$work/out/sparse")" = "2000,2001000" ]
    check "COUNT(*), SUM(ID) = 2000,2001000 ($r) $(tail -n 1 "$work/out/sparse")" $?
    r=$(run "$vxsql" "SELECT ID, NAME FROM $st WHERE ID > 1998 OR ID < 2 ORDER BY ID DESC" "$work/out/sparse2")
    [ "$(tail -n +2 "$work/out/sparse2" | tr '\n' ' ')" = "2000,after2000 1999,after1999 1,before1 " ]
    check "WHERE and ORDER BY over both ends ($r)" $?
    # Its records found through a join index, on both sides of the hole.
    printf 'ID\n1999\n2\n7777\n1500\n2\n' >"$data/probe.csv"
    pt="$(dos "$work/data/probe.csv") (HEADERLINE=1, DELIMITER=\",\", NUM(7)) P"
    r=$(run "$vxsql" "SELECT P.ID, S.NAME FROM $pt, $st WHERE S.ID = P.ID" "$work/out/sparse3")
    [ "$(tail -n +2 "$work/out/sparse3" | tr '\n' ' ')" = "1999,after1999 2,before2 1500,after1500 2,before2 " ]
    check "joined as the inner table ($r) $(head -c 200 "$work/out/sparse3.err")" $?
    rm -f "$data/probe.csv"
    rm -f "$sparse"
fi

[ "$failures" -eq 0 ] && echo "all checks passed" || { echo "$failures checks failed"; exit 1; }
