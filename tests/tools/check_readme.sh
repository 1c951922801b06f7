#!/usr/bin/env bash
# The transcripts of the README and docs/ agree with themselves: each
# reported length (len=N data="TEXT") is the length of the text shown beside it.
#
# usage: check_readme.sh README DOCS_DIR
set -euo pipefail
readme=$1 docs=$2
status=0
while IFS= read -r report; do
    len=${report#len=}
    len=${len%% *}
    text=${report#*data=\"}
    text=${text%\"}
    if [ "$len" -ne "${#text}" ]; then
        echo "$report: the text has ${#text} characters" >&2
        status=1
    fi
done < <(cat "$readme" "$docs"/*.md | grep -oE 'len=[0-9]+ data="[^"\\]*"')
exit $status
