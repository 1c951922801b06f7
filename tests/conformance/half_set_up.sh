#!/usr/bin/env bash
# The conformance suite against a service set up only half right, inside
# with_service.sh serving "default" and "denied": a socket it may not open
# is named with whom it lets in, a repeated --instance runs once, and a
# missing shared directory is said once while every check that needs no
# dropbox still runs and passes.
#
# usage: half_set_up.sh SUITE
set -uo pipefail

suite=${1:?usage: half_set_up.sh SUITE}
root=/data/vendor/pomu
denied="$HIDL_SOCKET_DIR/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-denied"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Root passes over file modes; without those capabilities it meets them as anyone does.
as_anyone() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --bounding-set -dac_override,-dac_read_search -- "$@"
    else
        "$@"
    fi
}

# run <args...>: sets $status, $out and $err
run() {
    status=0
    out=$(as_anyone "$suite" "$@" 2>/tmp/suite.err) || status=$?
    err=$(cat /tmp/suite.err)
}

count() { grep -cF -- "$1" <<<"$2" || true; }

run --instance default --instance default --gtest_filter='*PingAndDebugInfo*'
[ "$status" -eq 0 ] || fail "a repeated instance: exit $status: $err"
[ "$(count '[ RUN      ]' "$out")" -eq 1 ] || fail "a repeated instance ran more than once: $out"

chmod 0 "$denied"
whom="it lets in only user $(id -un) (uid $(id -u)) and group $(id -gn) (gid $(id -g)) (the service's user and group): run zylvndhal_conformance as one of them, or as root, or add $(id -un) to the group (usermod -aG $(id -gn) $(id -un), then log in again)"
run --instance denied
[ "$status" -eq 1 ] || fail "a socket it may not open: exit $status (want 1)"
[[ "$err" == *"may not open the socket $denied of "*"Permission denied; $whom"* ]] ||
    fail "a socket it may not open is not named as such: $err"
run --gtest_filter='*PingAndDebugInfo*'
[ "$status" -eq 0 ] || fail "beside an answering instance: exit $status: $err"
[[ "$err" == *"may not open the socket $denied"* ]] || fail "the denied socket is not named: $err"
[[ "$out" == *"[       OK ] PerInstance/ZylvndhalHidlTest.PingAndDebugInfoAnswer/default"* ]] ||
    fail "the answering instance was not tested: $out"
chmod 0660 "$denied"

rm -rf "$root/shared"
run --instance default
mkdir -p "$root/shared/1503"
[ "$status" -eq 1 ] || fail "without a shared directory: exit $status (want 1)"
[ "$(count "cannot make /shared/1503/conformance-" "$err")" -eq 1 ] ||
    fail "the missing dropbox is not said exactly once: $err"
[[ "$err" == *"$root/shared/1503 must exist"*"every other check ran"* ]] ||
    fail "the message does not say what is missing: $err"
for check in InterfaceChainIsTheInterfaceThenIBase HashChainHoldsTheFrozenHashes \
             PingAndDebugInfoAnswer DebugIsAnsweredWithAndWithoutAnFd VersionTextIsReported \
             CampaignCommandsReachTheOperator ShortNetworkStatisticsRecordsAreRefused; do
    [[ "$out" == *"[       OK ] PerInstance/ZylvndhalHidlTest.$check/default"* ]] ||
        fail "$check did not run and pass without a dropbox"
done
[[ "$out" != *"DropboxHidlTest."* && "$out" != *"QueueTest."* ]] ||
    fail "checks that need the dropbox ran without one: $out"
[[ "$out" != *"[  FAILED  ]"* ]] || fail "checks failed for want of a dropbox: $out"

[ "$failures" -eq 0 ]
