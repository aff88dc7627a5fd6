#!/usr/bin/env bash
# Sweeps the second-order stages' plain single-precision arithmetic towards
# both band edges and prints, for each shape, where it begins to fail plainly,
# where each stage's range of corners ends, and the thresholds that would lay
# the ranges best (to copy into dsp/BiquadDesign.cpp); then the survey of
# ordinary settings. Takes a few minutes on every core. Run after a build.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target sv_tests_dsp
"$BUILD_DIR/tests/sv_tests_dsp" --gtest_also_run_disabled_tests --gtest_filter='BiquadCornerSweep.*'
