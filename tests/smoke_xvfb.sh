#!/usr/bin/env bash
# Starts the built program as a user would, on a virtual display next to the simulated device,
# waits for its window, takes a screenshot, and closes it through the quit confirmation. Then
# starts it once more on a 1366x768 laptop screen, where the window must open within the screen.
# Usage: smoke_xvfb.sh PORTOLAN PORTOLAN_SIM SCREENSHOT.png
set -euo pipefail
app=$1 sim=$2 shot=$3

work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke: $*" >&2; exit 1; }
unset QT_QPA_PLATFORM

# A virtual screen of WIDTHxHEIGHT at DPI dots per inch, told to programs through Xft.dpi as a
# desktop session does (-noreset keeps it when the last client leaves).
start_screen() { # WIDTHxHEIGHT DPI
    rm -f "$work/display"
    exec 3>"$work/display"
    Xvfb -displayfd 3 -noreset -dpi "$2" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    exec 3>&-
    for _ in $(seq 400); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || fail "the virtual screen did not start"
    DISPLAY=:$(head -n1 "$work/display")
    export DISPLAY
    xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$2")"
}

start_app() {
    "$app" >"$work/app.log" 2>&1 &
    app_pid=$!
    pids+=("$app_pid")
    window=""
    for _ in $(seq 400); do
        window=$(xdotool search --name '^Portolan V1\.123$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "no window titled 'Portolan V1.123' appeared"
}

# Escape asks "Do you want to quit?" (y), then "Do you want to save your command?" (n). Each
# box is answered once it shows, and the next one looked for once the answered one has gone:
# a busy machine may take a while over either.
quit_app() {
    xdotool windowfocus --sync "$window" key Escape
    answered=""
    for answer in y n; do
        box=""
        for _ in $(seq 200); do
            box=$(xdotool search --name '^Message$' 2>/dev/null | head -n1 || true)
            [ -n "$box" ] && [ "$box" != "$answered" ] && break
            box=""
            sleep 0.1
        done
        [ -n "$box" ] || fail "no confirmation box before answering '$answer'"
        xdotool windowfocus --sync "$box" key "$answer"
        answered=$box
    done

    for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && fail "the program did not quit after the confirmation"
    wait "$app_pid" || fail "the program exited with status $?"
}

start_screen 1600x900 96
"$sim" >"$work/sim.log" 2>&1 &
pids+=($!)
start_app
sleep 1.5 # the port list fills one second after start
import -window "$window" "$shot"
size=$(identify -format '%wx%h' "$shot")
[ "$size" = "1444x801" ] || fail "screenshot is $size, expected the window's 1444x801"
quit_app
echo "smoke: window shown, screenshot $shot, closed through the quit confirmation"

start_screen 1366x768 96
start_app
eval "$(xdotool getwindowgeometry --shell "$window")"
# shellcheck disable=SC2153 # X, Y, WIDTH and HEIGHT come from xdotool
if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt 1366 ] || [ $((Y + HEIGHT)) -gt 768 ]; then
    fail "on a 1366x768 screen the window is ${WIDTH}x${HEIGHT} at $X,$Y"
fi
quit_app
echo "smoke: on a 1366x768 screen the window opens within it (${WIDTH}x${HEIGHT} at $X,$Y)"
