#!/usr/bin/env bash
# The README's transcripts agree with themselves: each reported length
# (len=N data="TEXT") is the length of the text shown beside it.
set -euo pipefail
readme=$1
status=0
while IFS= read -r report; do
    len=${report#len=}
    len=${len%% *}
    text=${report#*data=\"}
    text=${text%\"}
    if [ "$len" -ne "${#text}" ]; then
        echo "README: $report: the text has ${#text} characters" >&2
        status=1
    fi
done < <(grep -oE 'len=[0-9]+ data="[^"\\]*"' "$readme")
exit $status
