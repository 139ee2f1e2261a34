#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the
# benchmarks, the sanitizer and fuzzing checks need (nothing when all is there).
# When another apt or dpkg holds the package lock it waits for it, at most
# LOCK_WAIT_SECONDS (default 600), saying so; apt's own output is shown.
set -euo pipefail
# One package a line, so that additions merge cleanly.
packages=(
  clang-14
  clang-format
  chromium
  cmake
  g++
  libbenchmark-dev
  libclang-rt-14-dev
  libcli11-dev
  libgmock-dev
  libgtest-dev
  libopenmpi-dev
  libpng-dev
  make
  openmpi-bin
  perl
  pybind11-dev
  python3-dev
  python3-matplotlib
  python3-numpy
  python3-pytest
  time
)
lock_wait=${LOCK_WAIT_SECONDS:-600}
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
echo "$0: installing ${missing[*]}"

# apt-get waits for the dpkg lock itself (DPkg::Lock::Timeout), but not for the
# package lists' lock that `apt-get update` takes: that one is retried here.
update_log=$(mktemp)
trap 'rm -f "$update_log"' EXIT
deadline=$((SECONDS + lock_wait))
until "${as_root[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait" update 2>&1 |
  tee "$update_log"; [ "${PIPESTATUS[0]}" -eq 0 ]; do
  if ! grep -q 'Could not get lock' "$update_log" || [ $SECONDS -ge $deadline ]; then
    echo "$0: apt-get update failed" >&2
    exit 1
  fi
  echo "$0: another package manager holds the lock; waiting (at most ${lock_wait} s in all)"
  sleep "${LOCK_RETRY_SECONDS:-10}"
done
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y --no-install-recommends \
  "${missing[@]}"
