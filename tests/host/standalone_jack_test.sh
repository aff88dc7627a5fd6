#!/usr/bin/env bash
# The standalone program on a real JACK server (the dummy driver: no sound
# card), end to end. The test starts a server of its own under a private name,
# and for each run writes the program's settings file (JACK chosen, a plug-in
# state), starts the program on a virtual display, connects a tone client's
# outputs to the program's inputs and the program's outputs back to the
# client with JACK's own jack_connect, and compares the level that comes back
# with what `Processor` gives offline for the same tone and settings:
#   1. the defaults;
#   2. the output gain moved;
#   3. the processor bypassed (the tone comes back unchanged); while it plays,
#      the server is killed: the program must stay up and answer the window
#      manager's close with exit code 0.
# Every process the test starts is stopped by its id on the way out.
#   standalone_jack_test.sh PROGRAM WINDOW_PROBE TONE_CLIENT FIXTURE
set -uo pipefail
app=$1
probe=$2
tone=$3
fixture=$4

frequency=1000
amplitude=0.1          # -20 dBFS
settle=1.6             # past the reverb's and the echoes' build-up
measure=1.6            # a few periods of the doubler's slowest beat
tolerance=0.5          # dB

work=$(mktemp -d)
source "$(dirname "$0")/../support/xvfb_display.sh"

jack_pid=""
tone_pid=""
# Stops one process of ours by its id: politely, then for good.
stop_process() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 30); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
# A killed server leaves its shared memory behind (about 100 MB); a server of
# the same name started and stopped in order releases it.
server_killed=0
release_killed_server() {
    jackd --no-realtime --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >>"$work/jackd.log" 2>&1 &
    jack_pid=$!
    timeout 15 jack_wait --wait --timeout 10 >/dev/null 2>&1
    stop_process "$jack_pid"
    jack_pid=""
}
cleanup_jack_test() {
    stop_process "$tone_pid"
    stop_process "$app_pid"
    app_pid=""
    stop_process "$jack_pid"
    [ "$server_killed" = 1 ] && release_killed_server
    # The killed server's clients leave their semaphores; their names carry the server's.
    rm -f /dev/shm/jack_sem.*_"$JACK_DEFAULT_SERVER"_* 2>/dev/null
    cleanup_gui_test
}
trap cleanup_jack_test EXIT
fail() {
    echo "FAILED: $*"
    for f in "$work"/*.log; do echo "--- $(basename "$f")"; tail -n 30 "$f"; done
    exit 1
}

# A server name of our own, so neither another test nor a user's server meets ours.
export JACK_DEFAULT_SERVER="silkvarnish-test-$$-$RANDOM"

start_virtual_display "$work" "$probe" || exit 1

# Synchronous mode: each period the server waits for every client, so a loaded
# machine slows the graph down instead of dropping blocks (which would change
# what is measured). No realtime priority is needed on the dummy driver.
jackd --no-realtime --sync --timeout 2000 --name "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack_pid=$!
timeout 15 jack_wait --wait --timeout 10 >/dev/null 2>&1 || fail "the JACK server did not start"

home="$work/home"
settings="$home/.config/Silk Varnish.settings"
mkdir -p "$home/.config"

# Waits (up to $2 seconds) until a line matching $3 shows in file $1.
wait_for_line() {
    local file=$1 seconds=$2 pattern=$3
    for _ in $(seq $((seconds * 10))); do
        grep -q "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# Waits (up to $2 seconds) for process $1 to end; its exit code lands in exit_code.
wait_for_exit() {
    local pid=$1 seconds=$2
    for _ in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        return 1
    fi
    wait "$pid"
    exit_code=$?
    return 0
}

# True when two "LEFT RIGHT" level pairs (dB) agree within the tolerance on both channels.
levels_match() {
    awk -v m="$1" -v r="$2" -v t="$tolerance" 'BEGIN {
        split (m, a, " "); split (r, b, " ");
        for (c = 1; c <= 2; ++c) { d = a[c] - b[c]; if (d < 0) d = -d; if (d > t) exit 1 }
    }'
}

# run NAME OUTPUT_GAIN_DB BYPASS KILL_SERVER
run() {
    local name=$1 gain=$2 bypass=$3 kill_server=$4
    echo "== $name (output gain $gain dB, bypass $bypass)"
    "$fixture" settings "$settings" "$gain" "$bypass" || fail "$name: cannot write the settings file"
    local reference
    reference=$("$fixture" level "$frequency" "$amplitude" "$gain" "$bypass" 1.0 "$settle" "$measure") \
        || fail "$name: no reference level"

    "$tone" sv_tone "$frequency" "$amplitude" "$settle" "$measure" 60 >"$work/tone.log" 2>&1 &
    tone_pid=$!
    wait_for_line "$work/tone.log" 10 '^ready' || fail "$name: the tone client did not start"

    HOME="$home" timeout -k 5 80 "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    local ports="" deadline=$((SECONDS + 30))
    while [ "$SECONDS" -lt "$deadline" ]; do
        ports=$(timeout 10 jack_lsp 2>/dev/null)
        grep -q '^Silk Varnish:out_2$' <<<"$ports" && grep -q '^Silk Varnish:in_2$' <<<"$ports" && break
        kill -0 "$app_pid" 2>/dev/null || fail "$name: the program ended before it registered its ports"
        sleep 0.1
    done
    grep -q '^Silk Varnish:out_2$' <<<"$ports" || fail "$name: the program registered no JACK ports"

    for c in 1 2; do
        timeout 10 jack_connect "sv_tone:out_$c" "Silk Varnish:in_$c" || fail "$name: cannot connect the tone to in_$c"
        timeout 10 jack_connect "Silk Varnish:out_$c" "sv_tone:in_$c" || fail "$name: cannot connect out_$c to the recorder"
    done

    wait_for_line "$work/tone.log" 45 '^level' || fail "$name: no level measured"
    local measured
    measured=$(sed -n 's/^level //p' "$work/tone.log")
    echo "   through the program: $measured dBFS; Processor: $reference dBFS"
    levels_match "$measured" "$reference" \
        || fail "$name: the level differs from Processor's by more than $tolerance dB"
    if [ "$bypass" = 1 ]; then
        # Bypassed, the tone itself comes back: a sine's RMS level is its peak less 3.01 dB.
        local tone_level
        tone_level=$(awk -v a="$amplitude" 'BEGIN { t = 20 * log (a / sqrt (2)) / log (10); print t, t }')
        levels_match "$measured" "$tone_level" || fail "$name: the bypassed program changed the tone's level"
    fi

    if [ "$kill_server" = 1 ]; then
        # The server goes away while the program plays.
        kill -9 "$jack_pid"
        wait "$jack_pid" 2>/dev/null
        jack_pid=""
        server_killed=1
        wait_for_exit "$tone_pid" 10 || fail "$name: the tone client outlived its server"
        tone_pid=""
        sleep 2
        kill -0 "$app_pid" 2>/dev/null || fail "$name: the program ended when the server went away"
    fi

    # The window manager's close; a program that hangs never answers it.
    "$probe" "Silk Varnish" 20 >"$work/probe.log" 2>&1 || fail "$name: the window did not show"
    wait_for_exit "$app_pid" 20 || fail "$name: the program did not quit after its window was closed"
    app_pid=""
    [ "$exit_code" -eq 0 ] || fail "$name: the program quit with exit code $exit_code"

    if [ -n "$tone_pid" ]; then
        kill "$tone_pid"
        wait_for_exit "$tone_pid" 5 || fail "$name: the tone client did not stop"
        tone_pid=""
        [ "$exit_code" -eq 0 ] || fail "$name: the tone client stopped with exit code $exit_code"
    fi

    # The audio set-up is still the one the program started with.
    for setting in 'deviceType="JACK"' 'audioOutputDeviceName="system"' 'audioInputDeviceName="system"' 'audioDeviceRate="48000'; do
        grep -q "$setting" "$settings" || fail "$name: the settings file lost $setting"
    done
}

run "defaults" 0 0 0
run "output gain moved" -7.5 0 0
run "bypassed, then the server goes away" -7.5 1 1
echo "the standalone program played through JACK at Processor's levels, outlived its server and quit cleanly"
