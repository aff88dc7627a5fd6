#!/usr/bin/env bash
# Opens the standalone program on a virtual display (Xvfb), once in English and
# once in Portuguese, saves what its window shows into the build tree
# (OUTPUT/editor-en.png, OUTPUT/editor-pt.png) and checks that the panel, its
# sliders and captions are drawn.
#   screenshot_test.sh PROGRAM WINDOW_PROBE UI_TESTS OUTPUT
set -uo pipefail
app=$1
probe=$2
tests=$3
out=$4

mkdir -p "$out"
work=$(mktemp -d)
source "$(dirname "$0")/../support/xvfb_display.sh"
start_virtual_display "$work" "$probe" || exit 1

for lang in en pt; do
    case $lang in en) locale=en_US.UTF-8 ;; pt) locale=pt_BR.UTF-8 ;; esac
    rm -f "$out/editor-$lang.ppm" "$out/editor-$lang.png"
    mkdir -p "$work/home-$lang"
    HOME="$work/home-$lang" LANGUAGE="" LC_ALL="" LC_MESSAGES="" LANG="$locale" \
        timeout -k 5 60 "$app" >"$work/app-$lang.log" 2>&1 &
    app_pid=$!
    # give the editor time to lay out and paint before the picture is taken
    sleep 2
    if ! "$probe" "Silk Varnish" 40 "$out/editor-$lang.ppm"; then
        echo "the window did not show ($lang)"; cat "$work/app-$lang.log"; exit 1
    fi
    # the window was asked to close; the program gets a moment to quit
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$app_pid" 2>/dev/null
    wait "$app_pid" 2>/dev/null
    app_pid=""
done

SV_SCREENSHOT_DIR="$out" "$tests" --gtest_filter='EditorScreenshot.*'
