#!/usr/bin/env bash
# Prepares the Wine prefix of the Windows tests once ($WINEPREFIX, default
# ~/.cache/portolan/wine-tests); several tests may start at once, so under a lock.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${PORTOLAN_WINEPREFIX:-$HOME/.cache/portolan/wine-tests}}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
ready=$WINEPREFIX/.portolan-ready-3
[ -f "$ready" ] && exit 0
mkdir -p "$(dirname "$WINEPREFIX")"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$ready" ] && exit 0
echo "wine-prefix: creating $WINEPREFIX" >&2
DISPLAY= wineboot -i >/dev/null 2>&1
# Without a window manager every window would wait for one; the program itself keeps a managed
# window, which carries its title for the package check to find.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\AppDefaults\portolan.exe\X11 Driver' /v Managed /d Y /f \
    >/dev/null 2>&1
# Windows has Arial; Wine has none and would fall back to a wide serif font, which changes
# every size the window derives from its fonts. Liberation Sans has Arial's metrics.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f \
    >/dev/null 2>&1
# The serial tests put a pty's link here; Wine lists COM5 in the serial-port device map.
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$WINEPREFIX/portolan-com5" /f >/dev/null 2>&1
# The port mapping is read when the wine server starts.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
touch "$ready"
