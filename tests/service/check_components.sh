#!/usr/bin/env bash
# The components know nothing of the service class, and code outside a
# component reaches it only through the headers that are its API. Storage is
# told its call's context: it reads no transport thread-local, keeps none of
# its own and reaches for no process-wide account or figures.
#
# usage: check_components.sh SOURCE_DIR
set -euo pipefail
src=$1
declare -A api=(
    [storage]="Storage.h QueueChannel.h QueueOwner.h DropboxOutputFile.h DropboxPath.h DropboxScan.h DropboxUsage.h Status.h WriteContext.h ConfinedPath.h DeferredClose.h"
    [vnddata]="VendorData.h NetworkStatsSpool.h ReportBuffer.h"
    [campaign]="Campaign.h ModuleNumber.h"
    [stats]="CallStats.h CallRecord.h CallerTable.h LatencyHistogram.h Method.h RefusalCounts.h TransportFigures.h TransportFigureList.h StartTime.h"
)
failed=0
for dir in storage vnddata campaign stats service host bench fuzz; do
    [ -d "$src/$dir" ] || continue
    while IFS= read -r file; do
        owner=${file#"$src"/}; owner=${owner%%/*}
        while IFS= read -r header; do
            if [ "$owner" != service ] && [ "$owner" != host ] && [ "$owner" != bench ] &&
               [ "$owner" != fuzz ] && [ "$(basename "$header")" = ZylvndhalImpl.h ]; then
                echo "$file: a component includes the service class ($header)" >&2; failed=1
            fi
            component=${header%%/*}
            [ "$component" != "$header" ] || continue   # a header of the file's own folder
            [ -n "${api[$component]+set}" ] || continue
            [ "$component" != "$owner" ] || continue
            case " ${api[$component]} " in
                *" ${header#*/} "*) ;;
                *) echo "$file: $header is no part of the $component component's API" >&2; failed=1 ;;
            esac
        done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
    done < <(find "$src/$dir" -name '*.cpp' -o -name '*.h')
done
if grep -nE 'IPCThreadState|thread_local|CallStats::get|DropboxUsage::get' \
        "$src"/storage/*.cpp "$src"/storage/*.h >&2; then
    echo "storage reaches for a context it should be told (WriteContext.h)" >&2; failed=1
fi
# The tool is a client like any other: the runtime's public headers and names only.
if grep -rnE 'hidl/transport/|hardware::details' "$src"/host/cli >&2; then
    echo "the tool reaches into the runtime's insides" >&2; failed=1
fi
exit $failed
