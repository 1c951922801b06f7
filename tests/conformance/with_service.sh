#!/usr/bin/env bash
# Runs a client program against the service process, both inside one device
# sandbox: writes a firmware version file, starts the service in the
# background with its socket in the sandbox's /tmp (one process per
# instance), waits for the sockets, runs the client, stops the services.
# Shows the services' logs when something failed. Exits with the client's
# status, or 1 when a service did not come up or did not stop cleanly.
#
# usage: tools/sandbox with_service.sh [-i INSTANCE]... SERVICE CLIENT [ARG...]
#   -i INSTANCE   serve this instance (repeatable; default: default)
set -euo pipefail

usage() { sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2; }
instances=()
while [ $# -gt 0 ] && [ "$1" = -i ]; do
    [ $# -ge 2 ] || usage
    instances+=("$2")
    shift 2
done
[ ${#instances[@]} -gt 0 ] || instances=(default)
[ $# -ge 2 ] || usage
service=$1 client=$2
shift 2

export HIDL_SOCKET_DIR=/tmp/hidl
mkdir -p "$HIDL_SOCKET_DIR"

# The device's layout, so that the build identity has both values.
cat > /vendor/firmware_mnt/verinfo/ver_info.txt <<'VERINFO'
{
    "Image_Build_IDs": {
        "apps_vendor": "TEVO.ZYL.1.0-00042-STD.INT-1",
        "Meta_Build_ID": "ZYL.META.1.0-r00042:dev|sample"
    }
}
VERINFO

log() { echo "/tmp/service-$1.log"; }  # by position: names may hold anything
show_logs() {
    for i in "${!instances[@]}"; do
        echo "== log of the service of ${instances[$i]}" >&2
        cat "$(log "$i")" >&2
    done
}

pids=()
for i in "${!instances[@]}"; do
    instance=${instances[$i]}
    "$service" -i "$instance" 2>"$(log "$i")" &
    pid=$!
    pids+=("$pid")
    socket="$HIDL_SOCKET_DIR/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-$instance"
    # Only a hang guard: a healthy service has its socket within milliseconds.
    for _ in $(seq 600); do
        [ -S "$socket" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -S "$socket" ]; then
        echo "with_service: the service of $instance did not come up" >&2
        show_logs
        kill -KILL "${pids[@]}" 2>/dev/null || true
        exit 1
    fi
done

status=0
"$client" "$@" || status=$?

kill -TERM "${pids[@]}"
for pid in "${pids[@]}"; do
    service_status=0
    wait "$pid" || service_status=$?
    if [ "$service_status" -ne 0 ]; then
        echo "with_service: a service exited with status $service_status" >&2
        [ "$status" -ne 0 ] || status=1
    fi
done
[ "$status" -eq 0 ] || show_logs
exit "$status"
