#!/usr/bin/env bash
# Runs the Windows package as a user would: unzips it into an empty folder, asks portolan-run.exe
# for its version, starts portolan.exe under Wine on a virtual display with nothing but the
# package's own DLLs, waits for the window "Portolan V1.123" and saves a screenshot of it.
#   package-smoke.sh portolan-<version>-windows-x86_64.zip SCREENSHOT.png
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zip=$(realpath "$1") shot=$2
export WINEPREFIX=${PORTOLAN_WINEPREFIX:-$HOME/.cache/portolan/wine-tests}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
"$here/wine-prefix.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    wineserver -k 2>/dev/null || true # the program and Wine's helpers, before their display goes
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package-smoke: $*" >&2; [ -f "$work/app.log" ] && tail -n 20 "$work/app.log" >&2; exit 1; }

for tool in Xvfb xdotool import identify unzip; do
    command -v "$tool" >/dev/null || fail "$tool is missing; scripts/windows-setup installs it"
done

mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
exe=$(find "$work/unzipped" -name portolan.exe | head -n1)
[ -n "$exe" ] || fail "the package holds no portolan.exe"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")

# The console program runs from the package's own DLLs too. (After the display is set: the
# first Wine program of a session starts Wine's desktop on the display it has.)
run_exe=$(dirname "$exe")/portolan-run.exe
[ -f "$run_exe" ] || fail "the package holds no portolan-run.exe"
version=$(cd "$(dirname "$exe")" && wine "$run_exe" --version 2>/dev/null | tr -d '\r')
[[ $version =~ ^portolan-run\ [0-9.]+$ ]] || fail "portolan-run.exe --version said: $version"

(cd "$(dirname "$exe")" && exec wine "$exe") >"$work/app.log" 2>&1 &
pids+=($!)

# A search that finds nothing fails silently; one that errs says why on stderr. Wine makes and
# drops windows while it starts, which can fail a single search, so only the last search's words
# count, and they are shown if the window never comes.
window=""
for _ in $(seq 600); do
    window=$(xdotool search --name '^Portolan V1\.123$' 2>"$work/xdotool.err" | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
if [ -z "$window" ]; then
    [ -s "$work/xdotool.err" ] && sed 's/^/xdotool: /' "$work/xdotool.err" >&2
    fail "no window titled 'Portolan V1.123' appeared within 60 s"
fi

sleep 2 # the port list fills one second after start
mkdir -p "$(dirname "$shot")"
import -window "$window" "$shot"
echo "package-smoke: window up; screenshot $shot ($(identify -format '%wx%h' "$shot"))"
