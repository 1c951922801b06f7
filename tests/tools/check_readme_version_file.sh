#!/usr/bin/env bash
# The README's sample firmware version file gives the build identity the
# README says it gives: the sample is cut out of the README, written where
# the device keeps it, and the real service and tool read it.
#
# usage: tools/sandbox check_readme_version_file.sh README SERVICE CLI
set -euo pipefail
readme=$1 service=$2 cli=$3
file=/vendor/firmware_mnt/verinfo/ver_info.txt

sample=$(sed -n "/<<'VERINFO'$/,/^VERINFO$/{//!p}" "$readme")
[ -n "$sample" ] || { echo "FAIL: no <<'VERINFO' sample in $readme" >&2; exit 1; }
claimed=$(grep -oE 'build-id` answers `[^`]*`' "$readme" | sed 's/^build-id` answers `//; s/`$//')
[ -n "$claimed" ] || { echo "FAIL: $readme says nothing of what build-id answers" >&2; exit 1; }

mkdir -p "$(dirname "$file")"
printf '%s\n' "$sample" > "$file"
export HIDL_SOCKET_DIR=/tmp/hidl-readme
mkdir -p -m 0755 "$HIDL_SOCKET_DIR"
"$service" 2>/tmp/service-readme.log &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null' EXIT
answer=$("$cli" --wait build-id)
if [ "$answer" != "$claimed" ]; then
    echo "FAIL: build-id of the README's sample: $answer" >&2
    echo "      the README says:                $claimed" >&2
    exit 1
fi
