#!/usr/bin/env bash
# Installs what the build and the tests need (Debian packages). As root it
# runs apt-get; otherwise it prints the one install line and fails.
set -euo pipefail
packages=(
  cmake
  g++
  make
  pkg-config
  libicu-dev
  libedit-dev
  libgtest-dev
  libgmock-dev
  googletest
  libbenchmark-dev
  sqlite3
  python3
  libfltk1.3-dev
  xvfb
  xauth
  xdotool
  fonts-dejavu-core
  imagemagick
  unixodbc
  unixodbc-dev
  odbcinst
  python3-pyodbc
  clang
  libclang-rt-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "missing packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
