#!/usr/bin/env bash
# Where scripts/windows-toolchain takes QtSerialPort's source from when Debian cannot serve it,
# checked without building anything (its --which-qtserialport mode):
#   toolchain-source.sh REPOSITORY
# - with PORTOLAN_QTSERIALPORT_TARBALL unset, the copy in the repository;
# - with it set, that file (a relative path counts from where the script was started);
# - a missing file or one that is not the pinned release stops it with a message that names
#   the file, where it was looked for and the variable.
set -euo pipefail
top=$(cd "$1" && pwd)
script=$top/scripts/windows-toolchain
name=qtserialport-5.15.8.tar.xz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the script's check; sets $out, $err and $status.
which_tarball() {
    status=0
    out=$(env "$@" "$script" --which-qtserialport 2>"$work/err") || status=$?
    err=$(cat "$work/err")
}

# Unset: the repository's own copy, whatever folder the clone is in.
which_tarball -u PORTOLAN_QTSERIALPORT_TARBALL
[ $status -eq 0 ] || fail "unset: exit $status: $err"
[ "$out" = "$top/third_party/qtserialport/$name (from the repository)" ] ||
    fail "unset: said '$out'"

# Set: that file.
cp "$top/third_party/qtserialport/$name" "$work/copy.tar.xz"
which_tarball PORTOLAN_QTSERIALPORT_TARBALL="$work/copy.tar.xz"
[ $status -eq 0 ] || fail "set: exit $status: $err"
[ "$out" = "$work/copy.tar.xz (from PORTOLAN_QTSERIALPORT_TARBALL)" ] || fail "set: said '$out'"

# Set to a relative path: from the folder the script was started in.
out=$(cd "$work" && PORTOLAN_QTSERIALPORT_TARBALL=copy.tar.xz "$script" --which-qtserialport) ||
    fail "relative: exit $?"
[ "$out" = "$work/copy.tar.xz (from PORTOLAN_QTSERIALPORT_TARBALL)" ] ||
    fail "relative: said '$out'"

# Set to a file that is not there.
which_tarball PORTOLAN_QTSERIALPORT_TARBALL="$work/none.tar.xz"
[ $status -ne 0 ] || fail "missing: exit 0"
[ -z "$out" ] || fail "missing: said '$out' on stdout"
for want in "QtSerialPort's source tarball" "$name" "looked for $work/none.tar.xz" \
    "third_party/qtserialport/$name" PORTOLAN_QTSERIALPORT_TARBALL; do
    [[ $err == *"$want"* ]] || fail "missing: the message lacks '$want': $err"
done

# Set to another file: refused by its SHA-256.
printf 'not Qt\n' >"$work/other.tar.xz"
which_tarball PORTOLAN_QTSERIALPORT_TARBALL="$work/other.tar.xz"
[ $status -ne 0 ] || fail "wrong file: exit 0"
for want in "$work/other.tar.xz" SHA-256 8921bb8b9e8bb73077de082b40846ec6204034682720a2d7cfd3e570c968c4b9 \
    PORTOLAN_QTSERIALPORT_TARBALL; do
    [[ $err == *"$want"* ]] || fail "wrong file: the message lacks '$want': $err"
done

# A checkout without the tarball (the script alone in another folder): the message says where
# the repository keeps it.
mkdir -p "$work/checkout/scripts"
cp "$script" "$work/checkout/scripts/"
status=0
err=$(env -u PORTOLAN_QTSERIALPORT_TARBALL "$work/checkout/scripts/windows-toolchain" \
    --which-qtserialport 2>&1 >/dev/null) || status=$?
[ $status -ne 0 ] || fail "no tarball in the checkout: exit 0"
for want in "looked for $work/checkout/third_party/qtserialport/$name" \
    PORTOLAN_QTSERIALPORT_TARBALL; do
    [[ $err == *"$want"* ]] || fail "no tarball in the checkout: the message lacks '$want': $err"
done

[ $failures -eq 0 ] || exit 1
echo "toolchain-source: all passed"
