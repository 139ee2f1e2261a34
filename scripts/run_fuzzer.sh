#!/usr/bin/env bash
# Fuzzes the sample-file parser for a bounded time (default 120 s) and fails on
# any crash, sanitizer report, failed check or hang (an input running over 5 s).
#   scripts/run_fuzzer.sh [seconds]
# Needs clang with its runtime libraries (Debian: clang-14 libclang-rt-14-dev).
# Works in build-fuzz/ (FUZZ_DIR to change); the committed seeds are copied there
# first, so the inputs the fuzzer adds never touch tests/fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
out=${FUZZ_DIR:-build-fuzz}
compiler=${FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

mkdir -p "$out"
flags=(-std=c++20 -O2 -g -fno-omit-frame-pointer -fsanitize=address,undefined
  -fno-sanitize-recover=all -D_GLIBCXX_ASSERTIONS -Wall -Wextra -Werror -I.)
# Only the parser carries the coverage the fuzzer steers by; the harness's checks
# over the whole image would otherwise cost most of each run. The parser combines
# range checks with a deliberate branch-free '&' on bools.
"$compiler" "${flags[@]}" -fsanitize=fuzzer-no-link \
  -fsanitize-coverage-ignorelist=tests/fuzz/coverage_ignorelist.txt -Wno-bitwise-instead-of-logical \
  -c samples/sample_reader.cpp -o "$out/sample_reader.o"
"$compiler" "${flags[@]}" -c tests/fuzz/sample_reader_fuzzer.cpp -o "$out/sample_reader_fuzzer.o"
"$compiler" "${flags[@]}" -fsanitize=fuzzer "$out/sample_reader_fuzzer.o" "$out/sample_reader.o" \
  -o "$out/sample_reader_fuzzer"

rm -rf "$out/corpus"
cp -r tests/fuzz/corpus "$out/corpus"
# libFuzzer exits non-zero on any finding and writes the input to $out/crash-*.
"$out/sample_reader_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=5 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus"
