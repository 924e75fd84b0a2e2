#!/usr/bin/env bash
# portolan.exe's command-line answers reach the user the three ways a windowed program can be
# started on Windows, under Wine:
#   help-under-wine.sh portolan.exe winlaunch.exe
# - redirected (portolan --help > file): the text goes to the file or pipe;
# - from a console (cmd), with no standard handles: the program joins the console and the text
#   shows there, its lines whole;
# - with no console at all (Explorer, a shortcut): the text is shown in a box, which closes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$1 launcher=$2
export WINEPREFIX=${PORTOLAN_WINEPREFIX:-$HOME/.cache/portolan/wine-tests}
export WINEDEBUG=-all
"$here/wine-prefix.sh"

# One virtual display for every run; the wine server and its helpers end before it goes.
work=$(mktemp -d)
xvfb=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "help-under-wine: no virtual display" >&2; exit 1; }
export PORTOLAN_WINE_DISPLAY=:$(head -n1 "$work/display")
# Every Wine program of the run on that display, winepath too: the first program of a wine
# server's session decides where the session's desktop draws, and a desktop without a display
# can make no console and no box. So the session starts here, with the display.
export DISPLAY=$PORTOLAN_WINE_DISPLAY
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Runs a Windows program through wine-run.sh; its output, without CRs, in $out.
run() { out=$("$here/wine-run.sh" "$@" 2>&1 | tr -d '\r') || true; }
has() { # has WHAT LINE: whether $out holds LINE as a whole line
    grep -qxF -- "$2" <<<"$out" || fail "$1: no line '$2' in:"$'\n'"$out"
}

version=$(sed -n 's/^project(Portolan VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
program=$(WINEDEBUG=-all winepath -w "$exe")

# Redirected: a pipe.
run "$exe" --help
has "--help into a pipe" "Usage: portolan [options] [COMMAND-FILE]"
has "--help into a pipe" "  -v, --version   Show the version and exit."
run "$exe" --version
has "--version into a pipe" "portolan $version"

# From a console: the lines as the console shows them, the widest whole.
run "$launcher" --console "$program" --help
has "--help in a console" "console: Usage: portolan [options] [COMMAND-FILE]"
has "--help in a console" "console:   --capture FILE  Append every logged row to FILE as it is logged: an ISO time stamp,"
has "--help in a console" "console:   -h, --help      Show this help and exit."
has "--help in a console" "exit 0"
run "$launcher" --console "$program" --version
has "--version in a console" "console: portolan $version"
has "--version in a console" "exit 0"
run "$launcher" --console "$program" --capture
has "--capture without a file, in a console" "console: portolan: --capture needs a file name"
has "--capture without a file, in a console" "exit 2"

# No console, no standard handles: a box, and the program ends when it is closed.
run "$launcher" --box Portolan "$program" --help
has "--help without a console" "box: Portolan"
has "--help without a console" "exit 0"
run "$launcher" --box Message "$program" --capture
has "--capture without a file, without a console" "box: Message"
has "--capture without a file, without a console" "exit 2"

[ $failures -eq 0 ] || exit 1
echo "help-under-wine: all passed"
