#!/usr/bin/env bash
# Runs the conformance suite (inside with_service.sh) and checks that it left
# the dropbox as it found it: a spool file put there first keeps its content,
# and no directory of the suite's remains.
#
# usage: leaves_no_trace.sh SUITE [ARG...]
set -euo pipefail

root=/data/vendor/pomu
printf 'spool content from before the suite' > "$root/shared/1503/nwstats.tmp"
mkdir -p "$root/shared/1503/someone-elses"
printf 'keep' > "$root/shared/1503/someone-elses/file"

listing() { find "$root" -printf '%M %s %p\n' | sort; cat "$root/shared/1503/nwstats.tmp"; }
before=$(listing)

status=0
"$@" || status=$?

after=$(listing)
if [ "$before" != "$after" ]; then
    echo "leaves_no_trace: the suite changed the dropbox:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
