#!/usr/bin/env bash
# The conformance suite where nothing answers: it must fail and say why,
# never pass with no test run.
#
# usage: tools/sandbox without_instance.sh CONFORMANCE SERVICE
set -uo pipefail

suite=${1:?usage: without_instance.sh CONFORMANCE SERVICE}
service=${2:?usage: without_instance.sh CONFORMANCE SERVICE}
export HIDL_SOCKET_DIR=/tmp/hidl-empty
mkdir -p "$HIDL_SOCKET_DIR"
failures=0

# expect <exit status> <text in stderr> <suite args...>
expect() {
    local want=$1 text=$2
    shift 2
    local err status=0
    err=$("$suite" "$@" 2>&1 >/dev/null) || status=$?
    if [ "$status" -ne "$want" ] || [[ "$err" != *"$text"* ]]; then
        echo "FAIL: zylvndhal_conformance $*: exit $status (want $want), stderr:" >&2
        echo "$err" >&2
        failures=$((failures + 1))
    fi
}

expect 1 "no instance of vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal answers in $HIDL_SOCKET_DIR"

# A socket left by a killed service does not count as an instance.
stale="$HIDL_SOCKET_DIR/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-stale"
"$service" -i stale 2>/tmp/service.log &
pid=$!
for _ in $(seq 600); do
    [ -S "$stale" ] && break
    sleep 0.05
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null
[ -S "$stale" ] || { echo "FAIL: the service left no socket to test with" >&2; exit 1; }
expect 1 "no instance of vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal answers"
expect 1 "instance stale does not answer at $HIDL_SOCKET_DIR/" --instance stale
expect 2 "--instance bad/name: " --instance bad/name
expect 2 "--instance needs a name" --instance
expect 2 'unknown argument "default" (name an instance with --instance NAME' default
expect 2 'unknown argument "--frob" "x"' --frob x --instance default x

version=$("$suite" --version) || { echo "FAIL: --version: exit $?" >&2; failures=$((failures + 1)); }
[[ "$version" == "zylvndhal_conformance "[0-9]* ]] ||
    { echo "FAIL: --version printed: $version" >&2; failures=$((failures + 1)); }

# An instance that refuses the connection (this user's only one is held): the
# last line names the refusal, not the dropbox folder.
"$service" -i full --max-connections-per-uid 1 2>/tmp/service-full.log &
pid=$!
full="$HIDL_SOCKET_DIR/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-full"
for _ in $(seq 600); do
    [ -S "$full" ] && break
    sleep 0.05
done
err=$(/usr/bin/python3 - "$full" "$suite" <<'PY'
import socket, subprocess, sys, time
path, suite = sys.argv[1], sys.argv[2]
# Held until the service has admitted it: a ping from this user is then refused.
for _ in range(400):
    held = socket.socket(socket.AF_UNIX)
    held.connect(path)
    time.sleep(0.05)
    held.setblocking(False)
    try:
        gone = held.recv(1, socket.MSG_PEEK) is not None
    except BlockingIOError:
        break
    held.close()
run = subprocess.run([suite, "--instance", "full", "--gtest_brief=1"], capture_output=True,
                     text=True)
print(run.returncode)
print(run.stderr)
PY
)
kill "$pid"
wait "$pid" 2>/dev/null
last=$(grep . <<<"$err" | tail -1)
[[ "$(head -1 <<<"$err")" == 1 ]] || { echo "FAIL: a refusing instance: $err" >&2; failures=$((failures + 1)); }
[[ "$last" == *"instance full: the call to make "*"did not go through ("*"refused by the service: 1 connection from this user)"* ]] ||
    { echo "FAIL: the last line does not name the refusal: $last" >&2; failures=$((failures + 1)); }
[[ "$last" != *"must exist"* ]] ||
    { echo "FAIL: the last line blames the dropbox folder: $last" >&2; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
