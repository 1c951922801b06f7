#!/usr/bin/env bash
# The installed systemd units as systemd reads them: systemd-analyze verify
# finds nothing to say (the man pages they name included), the service scores
# "OK" or better in systemd-analyze security, and systemd-sysusers takes the
# sysusers.d entry.
#
# usage: check_units.sh BUILD_DIR [MAN_PAGES=ON|OFF]
set -euo pipefail

build=$1 man_pages=${2:-ON}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_units: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
units=$(find "$work/prefix" -name zylvndhal.service -path '*systemd/system*')
[ -n "$units" ] || fail "no zylvndhal.service installed"
units=$(dirname "$units")
[ -f "$units/zylvndhal.socket" ] || fail "no zylvndhal.socket beside zylvndhal.service"
grep -q "^ExecStart=$work/prefix/bin/hw/" "$units/zylvndhal.service" ||
    fail "the unit does not start the installed service: $(grep ExecStart "$units/zylvndhal.service")"

echo "== systemd-analyze verify"
man=()
[ "$man_pages" = ON ] || man=(--man=no)
out=$(cd "$units" && MANPATH=$work/prefix/share/man \
      systemd-analyze verify ${man[@]+"${man[@]}"} ./zylvndhal.socket ./zylvndhal.service 2>&1) ||
    fail "verify failed: $out"
[ -z "$out" ] || fail "verify has something to say: $out"

echo "== systemd-analyze security"
# 4.9 and below is "OK" or better.
out=$(systemd-analyze security --offline=yes --threshold=49 "$units/zylvndhal.service" 2>&1) ||
    fail "the service is exposed more than OK: $(tail -3 <<<"$out")"
grep 'Overall exposure level' <<<"$out"

echo "== systemd-sysusers"
sysusers=$(find "$work/prefix" -name zylvndhal.conf -path '*sysusers.d*')
[ -n "$sysusers" ] || fail "no sysusers.d entry installed"
mkdir -p "$work/root/etc"
out=$(systemd-sysusers --root="$work/root" "$sysusers" 2>&1) || fail "systemd-sysusers: $out"
grep -q '^zylvndhal:x:[0-9]*:[0-9]*:vendor HAL zylvndhal:' "$work/root/etc/passwd" ||
    fail "no user zylvndhal made: $out $(cat "$work/root/etc/passwd")"
grep -q '^zylvndhal:x:' "$work/root/etc/group" || fail "no group zylvndhal made"
echo "check_units: verify clean, exposure OK or better, user and group made"
