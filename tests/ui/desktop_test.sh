#!/usr/bin/env bash
# Runs the UI tests that need real windows (a two-value slider's value bubble
# on the desktop) on a virtual display (Xvfb).
#   desktop_test.sh WINDOW_PROBE UI_TESTS
set -uo pipefail
probe=$1
tests=$2

work=$(mktemp -d)
source "$(dirname "$0")/../support/xvfb_display.sh"
start_virtual_display "$work" "$probe" || exit 1

SV_DESKTOP_TEST=1 "$tests" --gtest_filter='TwoValueSliderDesktop.*'
