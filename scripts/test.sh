#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
#  1. the normal build (deliverables, tests, benchmarks) and its whole test suite;
#  2. the tests again under AddressSanitizer + UndefinedBehaviorSanitizer (clang),
#     in the same tree a bounded libFuzzer run over the plug-in state reader;
#  3. the concurrency tests under ThreadSanitizer (only their programs are built).
# Each tree compiles the framework once; no benchmarks in the sanitizer trees.
set -euo pipefail
cd "$(dirname "$0")/.."
bash .ci/setup-deps
# Paths inside the checkout are hashed relative to it, so any clone reuses the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
JOBS=$(nproc)
# Many tests of the normal build wait (virtual displays, worker threads,
# timers): they run a few more at once than there are cores. The slower
# sanitizer runs keep one test per core.
TEST_JOBS=${SV_TEST_JOBS:-$((JOBS + 2))}
passed=0
# Runs ctest in a build folder with the given arguments and adds its count to the total.
run_ctest() {
    local dir=$1 log
    shift
    log=$(mktemp)
    ctest --test-dir "$dir" "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local n
    n=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n1)
    rm -f "$log"
    [ "$rc" -eq 0 ] || exit "$rc"
    passed=$((passed + ${n:-0}))
}

echo "== build"
# The optimisation of a RelWithDebInfo build without its debug information,
# which takes about as long to compile as the code itself: the same machine
# code, and nothing here runs a debugger.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" >/dev/null
cmake --build build --parallel "$JOBS"

echo "== tests"
run_ctest build --output-on-failure --parallel "$TEST_JOBS" --timeout 600

echo "== tests under address and undefined-behaviour sanitizers (clang), with the state-reader fuzzer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSV_SANITIZE=address,undefined -DSV_FUZZ=ON -DSV_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --parallel "$JOBS" --target sv_all_tests sv_fuzz_state
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan --output-on-failure --parallel "$JOBS" --timeout 900

echo "== fuzzing the plug-in state reader (libFuzzer, bounded)"
rm -rf build-asan/corpus && mkdir -p build-asan/corpus && cp fuzz/corpus/* build-asan/corpus/
build-asan/tests/sv_fuzz_state -max_total_time="${SV_FUZZ_SECONDS:-60}" \
    -max_len=4096 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 build-asan/corpus
passed=$((passed + 1))   # the fuzz run: it exits non-zero on any finding

echo "== concurrency tests under thread sanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSV_SANITIZE=thread -DSV_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --parallel "$JOBS" --target sv_concurrency_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest build-tsan --output-on-failure --parallel "$JOBS" --timeout 900 -R Concurrent

echo "total: $passed passed, 0 failed"
