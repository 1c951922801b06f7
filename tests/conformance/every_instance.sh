#!/usr/bin/env bash
# Runs the conformance suite and checks that it ran against each of the
# given instances, under their test names (letters and digits, the rest '_').
#
# usage: every_instance.sh "INSTANCE..." SUITE [ARG...]
set -euo pipefail

expected=$1
shift
out=$("$@") || { status=$?; echo "$out"; exit "$status"; }
echo "$out"
for instance in $expected; do
    name=${instance//[^A-Za-z0-9]/_}
    if ! grep -q "^\[       OK \] .*/$name " <<<"$out"; then
        echo "every_instance: no test passed against $instance" >&2
        exit 1
    fi
done
