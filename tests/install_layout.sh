#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the program, portolan-run, the
# simulator, the application-menu entry and its icon land where a desktop looks for them, and
# that portolan-run needs no display library.
# Usage: install_layout.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
for f in bin/portolan bin/portolan-run bin/portolan-sim share/applications/portolan.desktop \
    share/icons/hicolor/128x128/apps/portolan.png; do
    [ -e "$prefix/$f" ] || { echo "install: missing $f" >&2; exit 1; }
done
[ -x "$prefix/bin/portolan" ] && [ -x "$prefix/bin/portolan-run" ] && [ -x "$prefix/bin/portolan-sim" ]
grep -qx 'Exec=portolan' "$prefix/share/applications/portolan.desktop"
grep -qx 'Icon=portolan' "$prefix/share/applications/portolan.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/portolan.desktop"
fi
# Read whole before matching: grep -q stops reading at the first match, and a program still
# writing its help would then fail on the closed pipe.
sim_help=$("$prefix/bin/portolan-sim" --help)
grep -q 'virtual-port folder' <<<"$sim_help"
run_help=$("$prefix/bin/portolan-run" --help)
grep -q '^Usage: portolan-run' <<<"$run_help"
# Scripts and CI machines have no display: QtCore and QtSerialPort only.
if ldd "$prefix/bin/portolan-run" | grep -E 'libQt5(Gui|Widgets)'; then
    echo "install: portolan-run links a display library" >&2
    exit 1
fi
echo "install: program, portolan-run, simulator, menu entry and icon in place"
