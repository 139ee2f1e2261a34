#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build, the tests, the
# benchmarks, the sanitizer and fuzzing checks need (nothing when all is there).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libpng-dev clang-format
  clang-14 libclang-rt-14-dev chromium time openmpi-bin libopenmpi-dev libcli11-dev perl
  pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
