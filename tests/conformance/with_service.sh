#!/usr/bin/env bash
# Runs a client program against the service process, both inside one device
# sandbox: writes a firmware version file, starts the service in the
# background with its socket in the sandbox's /tmp, waits for the socket,
# runs the client, stops the service. Shows the service's log when something
# failed. Exits with the client's status, or 1 when the service did not come
# up or did not stop cleanly.
#
# usage: tools/sandbox with_service.sh SERVICE CLIENT [ARG...]
set -euo pipefail

if [ $# -lt 2 ]; then
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2
    exit 2
fi
service=$1 client=$2
shift 2

export HIDL_SOCKET_DIR=/tmp/hidl
mkdir -p "$HIDL_SOCKET_DIR"
socket="$HIDL_SOCKET_DIR/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-default"
log=/tmp/service.log

# The device's layout, so that the build identity has both values.
cat > /vendor/firmware_mnt/verinfo/ver_info.txt <<'VERINFO'
{
    "Image_Build_IDs": {
        "apps_vendor": "TEVO.ZYL.1.0-00042-STD.INT-1",
        "Meta_Build_ID": "ZYL.META.1.0-r00042:dev|sample"
    }
}
VERINFO

"$service" 2>"$log" &
pid=$!
# Only a hang guard: a healthy service has its socket within milliseconds.
for _ in $(seq 600); do
    [ -S "$socket" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
if [ ! -S "$socket" ]; then
    echo "with_service: the service did not come up; its log:" >&2
    cat "$log" >&2
    kill -KILL "$pid" 2>/dev/null || true
    exit 1
fi

status=0
"$client" "$@" || status=$?

kill -TERM "$pid"
service_status=0
wait "$pid" || service_status=$?
if [ "$service_status" -ne 0 ]; then
    echo "with_service: the service exited with status $service_status" >&2
    [ "$status" -ne 0 ] || status=1
fi
if [ "$status" -ne 0 ]; then
    echo "== service log" >&2
    cat "$log" >&2
fi
exit "$status"
