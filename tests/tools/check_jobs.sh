#!/usr/bin/env bash
# The -j of the commands that build reaches the build: each runs against a
# stand-in cmake that records its arguments and stops at the build step.
set -euo pipefail
tools=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build"
touch "$work/build/build.ninja"
cat > "$work/bin/cmake" <<'FAKE'
#!/bin/sh
echo "$*" >> "$CMAKE_CALLS"
case " $* " in *" --build "*) exit 99 ;; esac
FAKE
chmod +x "$work/bin/cmake"
export CMAKE_CALLS=$work/calls
status=0
# expect <jobs> <tool args...>
expect() {
    local jobs=$1; shift
    : > "$CMAKE_CALLS"
    PATH=$work/bin:$PATH "$tools/$1" "${@:2}" >/dev/null 2>&1 || true
    if ! grep -qE -- "--build .* -j $jobs( |$)" "$CMAKE_CALLS"; then
        echo "$* built with other jobs than $jobs: $(cat "$CMAKE_CALLS")" >&2; status=1
    fi
}
expect 3 stress --build "$work/build" -j 3
expect 2 stress --build "$work/build" --jobs=2
expect 5 stress -j5 --build "$work/build"
exit $status
