#!/usr/bin/env bash
# Fuzzes the sample-file parser for a bounded time (default 120 s) and fails on
# any crash, sanitizer report, failed check or hang (an input running over 5 s).
#   scripts/run_fuzzer.sh [seconds]
# Needs clang with its runtime libraries (Debian: clang-14 libclang-rt-14-dev).
# Builds the CMake target in build-fuzz/ (FUZZ_DIR to change); the committed
# seeds are copied there first, so the inputs the fuzzer adds never touch
# tests/fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
out=${FUZZ_DIR:-build-fuzz}
compiler=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

CXX="$compiler" cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=None -DTRAINER_FUZZ=ON \
  -DTRAINER_WERROR="${TRAINER_WERROR:-OFF}" > /dev/null
cmake --build "$out" --target sample_reader_fuzzer

rm -rf "$out/corpus"
cp -r tests/fuzz/corpus "$out/corpus"
# libFuzzer exits non-zero on any finding and writes the input to $out/crash-*.
"$out/tests/fuzz/sample_reader_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=5 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"
