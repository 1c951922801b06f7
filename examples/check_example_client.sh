#!/usr/bin/env bash
# The example client's test, run by tools/sandbox with_service.sh: the client
# succeeds and the service stored both of its files as sent.
#
# usage: check_example_client.sh CLIENT
set -euo pipefail

"$1"
dir=/data/vendor/pomu/shared/1503/example
[ "$(cat "$dir/hello.txt")" = "hello from the example client" ] ||
    { echo "check: hello.txt does not hold the client's text" >&2; exit 1; }
[ "$(stat -c %s "$dir/pushed.bin")" -eq $((48 * 1024)) ] ||
    { echo "check: pushed.bin does not hold the 48 KiB the client pushed" >&2; exit 1; }
