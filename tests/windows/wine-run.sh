#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine on its own virtual display:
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

if [ -z "${PORTOLAN_WINE_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" wine "$@"
fi
export DISPLAY=$PORTOLAN_WINE_DISPLAY
exec wine "$@"
