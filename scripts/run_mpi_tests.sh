#!/usr/bin/env bash
# Builds the trainer for MPI in its own build directory and runs the tests that
# compare MPI jobs of 1, 2 and 3 processes with the single-process trainer.
# Needs Open MPI (openmpi-bin, libopenmpi-dev). The full-size case generates
# the 0.9 GB sample set under the build directory the first time; pass
# --no-full to leave it out.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-mpi}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTRAINER_MPI=ON \
  -DTRAINER_WERROR="${TRAINER_WERROR:-OFF}"
cmake --build "$build" -j "$jobs" --target trainer feature_share_test mpi_e2e_test
tests='feature_share_test|mpi_e2e_test|mpi_full_run_check'
if [[ "${1:-}" == "--no-full" ]]; then
  tests='feature_share_test|mpi_e2e_test'
fi
ctest --test-dir "$build" --output-on-failure -R "^(${tests})\$"
