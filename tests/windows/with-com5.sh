#!/usr/bin/env bash
# Runs a command while an echoing device (echo-device.py) sits behind Wine's COM5:
#   with-com5.sh command [args...]
# COM5 is mapped to $WINEPREFIX/portolan-com5 when the prefix is made (wine-prefix.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${PORTOLAN_WINEPREFIX:-$HOME/.cache/portolan/wine-tests}
"$here/wine-prefix.sh"
fifo=$(mktemp -u)
mkfifo "$fifo"
python3 "$here/echo-device.py" "$WINEPREFIX/portolan-com5" >"$fifo" &
device=$!
trap 'kill $device 2>/dev/null || true; wait $device 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 10 line <"$fifo" || true
[ "${line:-}" = ready ] || { echo "with-com5: the echo device did not start" >&2; exit 1; }
"$@"
