#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the program, the simulator, the
# application-menu entry and its icon land where a desktop looks for them.
# Usage: install_layout.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null
for f in bin/portolan bin/portolan-sim share/applications/portolan.desktop \
    share/icons/hicolor/128x128/apps/portolan.png; do
    [ -e "$prefix/$f" ] || { echo "install: missing $f" >&2; exit 1; }
done
[ -x "$prefix/bin/portolan" ] && [ -x "$prefix/bin/portolan-sim" ]
grep -qx 'Exec=portolan' "$prefix/share/applications/portolan.desktop"
grep -qx 'Icon=portolan' "$prefix/share/applications/portolan.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/portolan.desktop"
fi
"$prefix/bin/portolan-sim" --help | grep -q 'virtual-port folder'
echo "install: program, simulator, menu entry and icon in place"
