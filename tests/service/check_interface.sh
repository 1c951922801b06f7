#!/usr/bin/env bash
# Checks the interface with hidl-gen and compares its hash with current.txt.
set -euo pipefail
hidl_gen=$1 src=$2
roots=(-R -r "android.hidl:$src/platform/hidl/interfaces"
       -r "vendor.tevo.hardware.zylvndhal:$src/interface")
"$hidl_gen" -L check "${roots[@]}" android.hidl.base@1.0 android.hidl.manager@1.0 \
    vendor.tevo.hardware.zylvndhal@1.0
status=0
check() {  # check <current.txt> <package>...
    local current=$1; shift
    while read -r hash fqname; do
        frozen=$(grep -E "^[0-9a-f]+ $fqname\$" "$current" | cut -d' ' -f1 || true)
        if [ "$frozen" != "$hash" ]; then
            echo "hash of $fqname is $hash, $current records '${frozen}'" >&2
            status=1
        fi
    done < <("$hidl_gen" -L hash "${roots[@]}" "$@")
}
check "$src/interface/current.txt" vendor.tevo.hardware.zylvndhal@1.0
check "$src/platform/hidl/interfaces/current.txt" android.hidl.base@1.0 android.hidl.manager@1.0
[ $status -eq 0 ] && echo "interface hashes match current.txt"
exit $status
