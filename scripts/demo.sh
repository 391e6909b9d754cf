#!/usr/bin/env bash
# Builds the driver and runs vxsql, the main job, on the shipped examples.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target vxsql zorer01
build/tools/vxsql --info
