#!/usr/bin/env bash
# Sets the second-order stages' thresholds again. A stage plays its design in
# single precision inside its range of corners and in double precision
# outside it; the thresholds choose where. In order, on every core:
# - sweeps every shape's plain single-precision arithmetic over a wide grid
#   of Q, gain and rate towards both band edges, prints where each setting
#   stops failing plainly, and writes the table
#   tests/dsp/reference/BiquadFaultLines.h (about 5 minutes on 8 cores);
# - builds again with that table, and measures where corners gliding towards
#   an edge stop failing, against it (seconds);
# - fits the thresholds that keep every range of the table clear of its
#   fault lines by each family's margin, and prints them to copy into
#   thresholdsOf in dsp/BiquadDesign.cpp, with the ranges before and after
#   (about 3 minutes);
# - surveys ordinary settings.
# With 'stored' it skips the first step and works from the table as it is.
# Run after a build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
TESTS="$BUILD_DIR/tests/sv_tests_dsp"
cmake --build "$BUILD_DIR" --target sv_tests_dsp
if [[ "${1:-}" != stored ]]; then
    "$TESTS" --gtest_also_run_disabled_tests --gtest_filter='BiquadCornerSweep.DISABLED_WhereThePlainDesignsFail'
    cmake --build "$BUILD_DIR" --target sv_tests_dsp
fi
"$TESTS" --gtest_also_run_disabled_tests \
    --gtest_filter='BiquadCornerSweep.*-BiquadCornerSweep.DISABLED_WhereThePlainDesignsFail'
