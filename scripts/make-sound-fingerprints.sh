#!/usr/bin/env bash
# Records the stored sound fingerprints again from the current code. Run it
# only when a change is meant to alter the product's sound; the fingerprint
# test (tests/processor/SoundFingerprintTest.cpp) compares against this file.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel 4 --target sv_tests_processor

out=tests/processor/data/sound-fingerprints.bin
SV_WRITE_SOUND_FINGERPRINTS="$PWD/$out" build/tests/sv_tests_processor --gtest_filter='SoundFingerprint.*'
echo "wrote $out ($(stat -c %s "$out") bytes)"
