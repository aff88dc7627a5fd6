# Sourced by the GUI test scripts: starts a virtual display (Xvfb) of our own,
# well away from :0 (the framework falls back to :0 when DISPLAY is unset, so
# other tests must never find ours there), exports DISPLAY and makes the
# window-manager atoms the framework needs to accept a close request.
#   start_virtual_display WORK_DIR WINDOW_PROBE   (sets xvfb_pid)
# It also sets up the scripts' common clean-up: on exit the program under test
# (app_pid) and the display are stopped and WORK_DIR is removed.
xvfb_pid=""
app_pid=""
cleanup_gui_test() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    wait 2>/dev/null
    [ -n "${gui_work_dir:-}" ] && rm -rf "$gui_work_dir"
}
trap cleanup_gui_test EXIT
start_virtual_display() {
    local work=$1 probe=$2 display="" n
    gui_work_dir=$work
    for n in $(shuf -i 200-999 -n 40); do
        { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; } && continue
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$work/xvfb.log" &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            display=":$n"
            break
        fi
        kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
    done
    if [ -z "$display" ]; then
        echo "Xvfb did not start"; cat "$work/xvfb.log"; return 1
    fi
    export DISPLAY="$display"
    "$probe" --intern-atoms || { echo "cannot reach the virtual display"; return 1; }
}
