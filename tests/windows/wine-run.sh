#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine on its own virtual display
# ($PORTOLAN_WINE_DISPLAY instead, when set):
#   wine-run.sh program.exe [args...]
# ctest runs every Windows test program through this script (the toolchain file makes it the
# crosscompiling emulator). It prepares the Wine prefix once (shared, under a lock):
#  - no window manager is needed (Wine manages its windows itself, saving ~2.5 s a window);
#  - COM5 is mapped to $WINEPREFIX/portolan-com5, the link a serial test puts its pty at.
# Environment:
#   PORTOLAN_WINEPREFIX  the prefix (default ~/.cache/portolan/wine-tests)
#   PORTOLAN_QT_MINGW    the cross-built Qt, whose DLLs the program loads
#   PORTOLAN_MINGW_DLLS  ':'-separated folders of the mingw runtime DLLs
#   WINE_ENV             blank-separated NAME=VALUE pairs handed to the program. Wine hides the
#                        Unix QT_* variables from Windows programs, so QT_X=1 goes in as
#                        WINEQT_X=1, which Wine passes on as QT_X=1; other names pass as they are.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${PORTOLAN_WINEPREFIX:-$HOME/.cache/portolan/wine-tests}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
qt=${PORTOLAN_QT_MINGW:-$HOME/.cache/portolan/qt5-mingw-5.15.8}
dlls=${PORTOLAN_MINGW_DLLS:-/usr/lib/gcc/x86_64-w64-mingw32/12-posix:/usr/x86_64-w64-mingw32/lib}

"$here/wine-prefix.sh"

winepath="Z:$qt/bin"
IFS=':' read -r -a dll_dirs <<<"$dlls"
for d in "${dll_dirs[@]}"; do [ -n "$d" ] && winepath+=";Z:$d"; done
export WINEPATH="$winepath"
export WINEQT_PLUGIN_PATH="Z:$qt/plugins"
export WINEQT_FORCE_STDERR_LOGGING=1
if [ -n "${WINE_ENV:-}" ]; then
    IFS=' ' read -r -a pairs <<<"$WINE_ENV"
    for pair in "${pairs[@]}"; do
        case "$pair" in
        QT_*) export "WINE$pair" ;;
        ?*) export "$pair" ;;
        esac
    done
fi

if [ -n "${PORTOLAN_WINE_DISPLAY:-}" ]; then
    export DISPLAY=$PORTOLAN_WINE_DISPLAY
    exec wine "$@"
fi

# A display of its own. Wine's helper processes (its desktop window) hold on to the display
# after the program ends; they are ended with the prefix's wine server before the display goes,
# so the tests run one at a time (RUN_SERIAL). The screen is wide enough for the widest window a
# test asks for (Windows keeps a window within the screen).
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
Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "wine-run: no virtual display" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
status=0
wine "$@" || status=$?
exit $status
