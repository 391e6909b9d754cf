#!/usr/bin/env bash
# Writes OUT: the header line of SRC, then SRC's records N times over (the
# big tables of bench/peers.sh and scripts/big_data.sh: big_1m.csv ten times
# is big_10m.csv, 430 MB; 52 times is big_2g.csv, 2.2 GB). An OUT that is
# already there is kept; a run cut short leaves only OUT.part.
#
# usage: bench/repeat_csv.sh SRC N OUT
set -euo pipefail
src=$1 n=$2 out=$3
[ -f "$out" ] && exit 0
{ head -n 1 "$src"; for _ in $(seq "$n"); do tail -n +2 "$src"; done; } >"$out.part"
mv "$out.part" "$out"
