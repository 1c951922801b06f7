#!/usr/bin/env bash
# The device build links against the platform's HIDL libraries, which have
# none of the socket transport's extras. Compiles every source that the
# Android.bp files build with those extras out of reach (hidl/SocketTransport.h,
# hidl/TransportLimits.h, hidl/TransportStats.h and hidl/transport/ hidden,
# IPCThreadState's calling process fd left out), so that a device source
# using one of them fails here.
#
# usage: check_device_sources.sh SOURCE_DIR BUILD_DIR CXX_COMPILER ANDROID_INCLUDE_DIR
set -euo pipefail

src=$1 build=$2 cxx=$3 android=$4
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The runtime's headers as the platform has them: everything but the extras.
mkdir -p "$work/include/hidl"
for header in "$src"/platform/hidl/include/hidl/*.h; do
    case "$(basename "$header")" in SocketTransport.h|TransportLimits.h|TransportStats.h) continue ;; esac
    ln -s "$header" "$work/include/hidl/"
done
ln -s "$src/platform/hidl/include/hwbinder" "$work/include/hwbinder"

flags=(-std=c++17 -fsyntax-only -Wall -Wextra -Werror -DHIDL_PLATFORM_API_ONLY
       -I"$work/include" -I"$build/platform/hidl/gen" -I"$build/interface/gen"
       -I"$src/platform/fmq/include" -I"$src/platform/posix/include" -I"$src/interface/include"
       -I"$src" -I"$src/service"
       -I"$src/host/service"
       -isystem "$android")

# The check itself must hide what it claims to hide.
for hidden in hidl/SocketTransport.h hidl/TransportLimits.h hidl/transport/Wire.h; do
    if echo "#include <$hidden>" | "$cxx" "${flags[@]}" -x c++ - 2>/dev/null; then
        echo "check_device_sources: <$hidden> is still reachable" >&2; exit 1
    fi
done

sources=$("$src/tests/device/list_device_sources.py" \
          "$src/Android.bp" "$src/host/Android.bp" "$src/interface/Android.bp")
[ -n "$sources" ] || { echo "check_device_sources: no sources found in the Android.bp files" >&2; exit 1; }
mkdir "$work/failed"
count=0
while IFS=$'\t' read -r tag file; do
    count=$((count + 1))
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (
        tagflag=()
        [ -z "$tag" ] || tagflag=("-DLOG_TAG=\"$tag\"")
        "$cxx" "${flags[@]}" ${tagflag[@]+"${tagflag[@]}"} "$file" ||
            touch "$work/failed/$(basename "$file")"
    ) &
done <<<"$sources"
wait
failed=$(ls "$work/failed")
if [ -n "$failed" ]; then
    echo "check_device_sources: these use what only the socket transport has (or do not compile):" >&2
    echo "$failed" >&2
    exit 1
fi
echo "check_device_sources: $count device sources use the platform's API alone"
