#!/usr/bin/env bash
# Starts the standalone program on a virtual display (Xvfb), waits for its
# window to show, closes it as a user would, and checks that the program quits
# cleanly and keeps its settings file.
#   standalone_test.sh PROGRAM WINDOW_PROBE [PICTURE.ppm]
set -uo pipefail
app=$1
probe=$2
picture=${3:-}

work=$(mktemp -d)
source "$(dirname "$0")/../support/xvfb_display.sh"
start_virtual_display "$work" "$probe" || exit 1

# A home of its own, so the settings file lands here and nowhere else.
mkdir -p "$work/home"
HOME="$work/home" timeout -k 5 60 "$app" >"$work/app.log" 2>&1 &
app_pid=$!

if ! "$probe" "Silk Varnish" 40 ${picture:+"$picture"}; then
    echo "the window did not show"; cat "$work/app.log"; exit 1
fi

wait "$app_pid"
rc=$?
app_pid=""
if [ "$rc" -ne 0 ]; then
    echo "the program did not quit cleanly (exit code $rc)"; cat "$work/app.log"; exit 1
fi

settings="$work/home/.config/Silk Varnish.settings"
if [ ! -f "$settings" ]; then
    echo "no settings file at $settings"; find "$work/home"; exit 1
fi
echo "standalone program showed its window and quit cleanly; settings kept in .config/Silk Varnish.settings"
