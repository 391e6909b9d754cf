#!/usr/bin/env bash
# Whole-process timings of vxsql beside two peers on the shared benchmark
# data: sqlite3 over its CSV virtual table (the 1,000-row cities file copied
# into a temporary table for the join, as a fair plan needs) and DuckDB
# (through node), on one thread and with its default threads (one per core
# of the machine). Each round runs every query once on every
# engine, one after the other (A, B, C, A, B, C ...), so the machine's noise
# falls on all of them alike; the table shows medians of the wall time and
# of the peak resident memory, and the ratios of vxsql to each peer.
#
# usage: bench/peers.sh [VXSQL] [DATA_DIR]
#   VXSQL     default: build/tools/vxsql beside this folder
#   DATA_DIR  default: $VXBENCH_DATA or /tmp/vxbench (made by gen_data.py)
# Environment: SIZES (tables to run, one table of results each, default
#   "1m"): "1m" big_1m.csv (1,000,000 rows, 42 MB), "10m" big_10m.csv (its
#   records ten times, 430 MB), "2g" big_2g.csv (52 times, 2.2 GB); the big
#   files are made in DATA_DIR by bench/repeat_csv.sh and left there.
#   ROUNDS (default 5 at 1m, 3 beyond); QUERIES (labels to run, e.g.
#   "Q1 Q5"; default all of Q1-Q7, and at 2g Q0 (COUNT(*)) and Q1);
#   PEERS_DIR (default /tmp/vxpeers: where @duckdb/node-api is installed);
#   SKIP ("sqlite", "duckdb" or both) to leave a peer out.
# Needs sqlite3, libsqlite3-mod-csvtable, GNU time and node/npm; as root the
# Debian packages are installed when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vxsql=$(realpath "${1:-$here/../build/tools/vxsql}")
data=$(realpath -m "${2:-${VXBENCH_DATA:-/tmp/vxbench}}")
peers=${PEERS_DIR:-/tmp/vxpeers}
skip=${SKIP:-}
csvmod=/usr/lib/x86_64-linux-gnu/libsqlite3_mod_csvtable.so

[ -x "$vxsql" ] || { echo "no $vxsql: build vxsql first" >&2; exit 1; }
[ -f "$data/big_1m.csv" ] || python3 "$here/../../shared/bench/gen_data.py" "$data"

need=()
command -v sqlite3 >/dev/null || need+=(sqlite3)
[ -f "$csvmod" ] || need+=(libsqlite3-mod-csvtable)
[ -x /usr/bin/time ] || need+=(time)
command -v node >/dev/null || need+=(nodejs npm)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
    else
        echo "missing: sudo apt-get install -y ${need[*]}" >&2
        exit 1
    fi
fi
if [[ " $skip " != *" duckdb "* ]] && [ ! -d "$peers/node_modules/@duckdb/node-api" ]; then
    mkdir -p "$peers"
    (cd "$peers" && npm install --silent --no-audit --no-fund @duckdb/node-api >/dev/null)
fi

# DOS names are 8.3 names: the work folder's name is one, and the data is
# reached through a link inside it.
work=$(mktemp -d /tmp/vxpXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/profile" "$work/scratch"
ln -s "$data" "$work/data"
printf '[Intl]\nsLanguage=enu\n' >"$work/profile/WIN.INI"
# The data is plain ASCII: read as ANSI text, with no IBM PC conversion.
printf '[VXTXT]\nCharSet=ANSI\n' >"$work/profile/VXX.INI"

dos() { echo "C:$1" | tr '/' '\\' | tr '[:lower:]' '[:upper:]'; }
cities="$(dos "$work/data/cities.txt") (HEADERLINE=1, DELIMITER=\",\", CHAR(12), CHAR(10)) C"

# label | vxsql | sqlite3 (tables b and c) | DuckDB (tables b and c), over the
# table file $bigfile
set_queries() {
big="$(dos "$work/data/$bigfile") (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) B"
queries=(
"Q0 COUNT(*)|SELECT COUNT(*) FROM $big|SELECT COUNT(*) FROM b|SELECT COUNT(*) FROM b"
"Q1 COUNT(*) WHERE AMOUNT > 5000|SELECT COUNT(*) FROM $big WHERE AMOUNT > 5000|SELECT COUNT(*) FROM b WHERE CAST(AMOUNT AS REAL) > 5000|SELECT COUNT(*) FROM b WHERE AMOUNT > 5000"
"Q2 ORDER BY AMOUNT DESC, all rows|SELECT * FROM $big ORDER BY AMOUNT DESC|SELECT * FROM b ORDER BY CAST(AMOUNT AS REAL) DESC|SELECT * FROM b ORDER BY AMOUNT DESC"
"Q3 GROUP BY CITY: COUNT, SUM, AVG|SELECT CITY, COUNT(*), SUM(AMOUNT), AVG(AMOUNT) FROM $big GROUP BY CITY|SELECT CITY, COUNT(*), SUM(CAST(AMOUNT AS REAL)), AVG(CAST(AMOUNT AS REAL)) FROM b GROUP BY CITY|SELECT CITY, COUNT(*), SUM(AMOUNT), AVG(AMOUNT) FROM b GROUP BY CITY"
"Q4 DISTINCT CITY|SELECT DISTINCT CITY FROM $big|SELECT DISTINCT CITY FROM b|SELECT DISTINCT CITY FROM b"
"Q5 join cities, GROUP BY REGION|SELECT C.REGION, COUNT(*), SUM(B.AMOUNT) FROM $big, $cities WHERE B.CITY = C.CITY GROUP BY C.REGION|SELECT c.REGION, COUNT(*), SUM(CAST(b.AMOUNT AS REAL)) FROM b, c WHERE b.CITY = c.CITY GROUP BY c.REGION|SELECT c.REGION, COUNT(*), SUM(b.AMOUNT) FROM b, c WHERE b.CITY = c.CITY GROUP BY c.REGION"
"Q5r the join, cities first|SELECT C.REGION, COUNT(*), SUM(B.AMOUNT) FROM $cities, $big WHERE B.CITY = C.CITY GROUP BY C.REGION|SELECT c.REGION, COUNT(*), SUM(CAST(b.AMOUNT AS REAL)) FROM c, b WHERE b.CITY = c.CITY GROUP BY c.REGION|SELECT c.REGION, COUNT(*), SUM(b.AMOUNT) FROM c, b WHERE b.CITY = c.CITY GROUP BY c.REGION"
"Q6 first row of SELECT *|SELECT * FROM $big|SELECT * FROM b LIMIT 1|SELECT * FROM b LIMIT 1"
"Q7 GROUP BY NAME (1M groups)|SELECT NAME, COUNT(*) FROM $big GROUP BY NAME|SELECT NAME, COUNT(*) FROM b GROUP BY NAME|SELECT NAME, COUNT(*) FROM b GROUP BY NAME"
)
}

cat >"$work/duck.mjs" <<'JS'
import { DuckDBInstance } from '@duckdb/node-api';
import { writeFileSync } from 'node:fs';
const [bigFile, citiesFile, sql, timeFile, threads] = process.argv.slice(2);
const start = performance.now();
// "default": the engine's own choice of threads
const db = await DuckDBInstance.create(':memory:', threads === 'default' ? {} : { threads });
const con = await db.connect();
await con.run(`CREATE VIEW b AS SELECT * FROM read_csv('${bigFile}')`);
await con.run(`CREATE TEMP TABLE c AS SELECT * FROM read_csv('${citiesFile}')`);
const reader = await con.runAndReadAll(sql);
process.stdout.write(`${reader.getRows().length}\n`);
// the query alone, the engine's start and the reading of the CSV files included
writeFileSync(timeFile, `${((performance.now() - start) / 1000).toFixed(3)}\n`);
JS
ln -s "$peers/node_modules" "$work/node_modules" 2>/dev/null || true

# Runs a command; prints "seconds peak-kilobytes".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
        echo "failed: $*" >&2
        cat "$work/err" >&2
        echo "nan 0"
        return
    }
    cat "$work/time"
}

run_vxsql() {  # query label, sql
    if [[ $1 == Q6* ]]; then
        # the first row only: vxsql stops when the pipe closes
        measure bash -c 'TMPDIR="$1" "$2" --profile "$3" --csv "$4" | head -n 2 | wc -l | grep -qx 2' _ \
            "$work/scratch" "$vxsql" "$work/profile" "$2"
    else
        measure env TMPDIR="$work/scratch" "$vxsql" --profile "$work/profile" --csv "$2"
    fi
}

run_sqlite() {  # sql
    local script="$work/sqlite.sql"
    {
        echo ".load $csvmod"
        echo "CREATE VIRTUAL TABLE temp.b USING csvtable('$data/$bigfile', 1, NULL, ',');"
        echo "CREATE VIRTUAL TABLE temp.cv USING csvtable('$data/cities.txt', 1, NULL, ',');"
        echo "CREATE TEMP TABLE c AS SELECT * FROM cv;"
        echo ".output /dev/null"
        echo "$1;"
    } >"$script"
    measure sqlite3 :memory: -init "$script" .quit
}

run_duckdb() {  # sql, threads (a count or "default"); prints "seconds peak-kilobytes in-script-seconds"
    local m
    rm -f "$work/duck.time"
    m=$(measure node "$work/duck.mjs" "$data/$bigfile" "$data/cities.txt" "$1" "$work/duck.time" "$2")
    echo "$m $(cat "$work/duck.time" 2>/dev/null || echo nan)"
}

selected() {  # label
    local q
    for q in $wanted; do [[ $1 == "$q "* ]] && return 0; done
    return 1
}

median() { tr ' ' '\n' | { grep -v '^$' || true; } | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0 && a != "nan") printf "%.2f", a / b; else printf "-" }'; }
mb() { awk -v k="$1" 'BEGIN { if (k == "nan") print "-"; else printf "%.0f", k / 1024 }'; }

for size in ${SIZES:-1m}; do
    case $size in
        1m) bigfile=big_1m.csv; copies=1; wanted=${QUERIES:-Q1 Q2 Q3 Q4 Q5 Q5r Q6 Q7}; title="1,000,000 rows" ;;
        10m) bigfile=big_10m.csv; copies=10; wanted=${QUERIES:-Q1 Q2 Q3 Q4 Q5 Q5r Q6 Q7}; title="10,000,000 rows" ;;
        2g) bigfile=big_2g.csv; copies=52; wanted=${QUERIES:-Q0 Q1}; title="52,000,000 rows" ;;
        *) echo "unknown size $size (1m, 10m or 2g)" >&2; exit 1 ;;
    esac
    [ "$copies" -eq 1 ] || "$here/repeat_csv.sh" "$data/big_1m.csv" "$copies" "$data/$bigfile"
    [ "$size" = 1m ] && rounds=${ROUNDS:-5} || rounds=${ROUNDS:-3}
    set_queries
    unset times mem
    declare -A times mem
    for ((r = 1; r <= rounds; r++)); do
        for i in "${!queries[@]}"; do
            IFS='|' read -r label vq sq dq <<<"${queries[$i]}"
            selected "$label" || continue
            read -r t m < <(run_vxsql "$label" "$vq")
            times[$i,vx]+="$t "; mem[$i,vx]+="$m "
            if [[ " $skip " != *" sqlite "* ]]; then
                read -r t m < <(run_sqlite "$sq")
                times[$i,sq]+="$t "; mem[$i,sq]+="$m "
            fi
            if [[ " $skip " != *" duckdb "* ]]; then
                read -r t m q < <(run_duckdb "$dq" 1)
                times[$i,dk]+="$t "; mem[$i,dk]+="$m "; times[$i,dq]+="$q "
                read -r t m q < <(run_duckdb "$dq" default)
                times[$i,dt]+="$t "; mem[$i,dt]+="$m "
            fi
        done
        echo "$size: round $r of $rounds done" >&2
    done

    echo "$title: $bigfile ($(stat -c %s "$data/$bigfile" | awk '{ printf "%.0f MB", $1 / 1e6 }')). Medians of $rounds interleaved rounds; wall seconds of the whole process; peak RSS in MB."
    echo "DuckDB in node: the whole process, and (in script) from the engine's start to the rows read; DuckDB threads: its default threads on this machine's $(nproc) cores."
    echo
    echo "| query | vxsql s | SQLite CSV s | DuckDB 1 thread s | DuckDB in script s | DuckDB threads s | vxsql/SQLite | vxsql/DuckDB | vxsql/DuckDB threads | vxsql MB | SQLite MB | DuckDB MB | DuckDB threads MB |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for i in "${!queries[@]}"; do
        IFS='|' read -r label _ <<<"${queries[$i]}"
        selected "$label" || continue
        vt=$(echo "${times[$i,vx]:-}" | median); st=$(echo "${times[$i,sq]:-}" | median); dt=$(echo "${times[$i,dk]:-}" | median)
        qt=$(echo "${times[$i,dq]:-}" | median); tt=$(echo "${times[$i,dt]:-}" | median)
        vm=$(echo "${mem[$i,vx]:-}" | median); sm=$(echo "${mem[$i,sq]:-}" | median); dm=$(echo "${mem[$i,dk]:-}" | median)
        tm=$(echo "${mem[$i,dt]:-}" | median)
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$label" "$vt" "$st" "$dt" "$qt" "$tt" \
            "$(ratio "$vt" "$st")" "$(ratio "$vt" "$dt")" "$(ratio "$vt" "$tt")" "$(mb "$vm")" "$(mb "$sm")" "$(mb "$dm")" "$(mb "$tm")"
    done
    echo
done
