#!/usr/bin/env bash
# Every command in tools/ answers --help with its usage text alone and exit 0,
# without building, installing or running anything.
set -euo pipefail
tools=$1
status=0
for tool in deps test run bench stress fuzz sandbox; do
    if ! text=$("$tools/$tool" --help 2>&1); then
        echo "$tool --help failed: $text" >&2; status=1; continue
    fi
    grep -q "^usage: tools/$tool" <<<"$text" || { echo "$tool --help shows no usage line" >&2; status=1; }
    # The help is the script's leading comment: no line of code may follow it.
    if grep -qE '^(set |[a-z_]+=|if |for )' <<<"$text"; then
        echo "$tool --help shows code:" >&2; echo "$text" >&2; status=1
    fi
done
exit $status
