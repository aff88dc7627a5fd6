#!/usr/bin/env bash
# Installs what the project needs (Debian 12, as root) and builds the
# standalone program, the VST3 plug-in, the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/setup-deps
# Paths inside the checkout are hashed relative to it, so any clone reuses the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
