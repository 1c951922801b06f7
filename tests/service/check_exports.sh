#!/usr/bin/env bash
# The implementation library exports HIDL_FETCH_IZylvndhal unmangled and the
# members of ZylvndhalImpl, and what the service process sets up before it
# publishes the object (DropboxStartup, setTransportFiguresSource); every other
# defined symbol stays hidden.
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
demangled=$(c++filt <<<"$symbols")
# Here-strings, not pipes into grep -q: an early exit would break the pipe.
grep -qx 'HIDL_FETCH_IZylvndhal' <<<"$symbols" || { echo "HIDL_FETCH_IZylvndhal not exported" >&2; exit 1; }
impl='vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl'
for member in update_vendor_dropbox write_data_to_vendor_dropbox configure request_read \
        update_property get_vnd_data set_vnd_data init_campaign_operator set_zyltr_version \
        validate_path delete_dir_tree escapeColonAndBar get_build_id get_zyltr_version \
        splitDelimiter isNumber setCampOperation setCampModuleOperation getCampStatus; do
    grep -q "^$impl::$member(" <<<"$demangled" || { echo "$member not exported" >&2; exit 1; }
done
# Besides those: the class's vtable, typeinfo and thunks, and template code
# instantiated from the platform headers (weak, shared with other users).
unexpected=$(nm -D --defined-only "$lib" | awk '$2 !~ /[WVuw]/ {print $3}' | c++filt |
    grep -v -e '^HIDL_FETCH_IZylvndhal$' -e "$impl" \
            -e "^${impl%ZylvndhalImpl}DropboxStartup::" \
            -e "^${impl%ZylvndhalImpl}setTransportFiguresSource(" \
            -e '^_init$' -e '^_fini$' -e '^_edata$' -e '^_end$' -e '^__bss_start$' || true)
if [ -n "$unexpected" ]; then
    echo "unexpected exports:" >&2; echo "$unexpected" >&2; exit 1
fi
echo "exports: HIDL_FETCH_IZylvndhal and $(grep -c "^$impl::" <<<"$demangled") symbols of ZylvndhalImpl"
