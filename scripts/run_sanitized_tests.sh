#!/usr/bin/env bash
# Builds everything with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer and runs the test suite but the full-size run and
# the docs' examples: the unit tests, the end-to-end and fault runs of the small
# trainers (each of them a leak check at its exit), all failing on the first report.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-sanitize}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAINER_SANITIZE=ON -DTRAINER_BENCH=OFF \
  -DTRAINER_WERROR="${TRAINER_WERROR:-OFF}"
cmake --build "$build" -j "$jobs"
# Exit statuses of their own, so that a report is never taken for the trainer's
# status 1 in a test that expects the run to fail.
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:exitcode=86
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=87
# The docs' examples are left to the plain build: they build a trainer of their
# own, unsanitized, and check the pages rather than the code.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^(full_run_check|docs_examples_test)$'
