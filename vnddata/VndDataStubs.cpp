// Vendor data members, not built yet: each answers its failure value.
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<void> ZylvndhalImpl::get_vnd_data(const hidl_string& /*cmd*/, get_vnd_data_cb _hidl_cb) {
    _hidl_cb(-1, "");
    return ::android::hardware::Void();
}

Return<int32_t> ZylvndhalImpl::set_vnd_data(const hidl_string& /*cmd*/,
                                            const hidl_string& /*param*/) {
    return -1;
}

Return<int32_t> ZylvndhalImpl::escapeColonAndBar(char* /*dst*/, char* /*src*/) {
    return 1;
}

Return<void> ZylvndhalImpl::get_build_id(char* /*buf*/, int* /*len*/) {
    return ::android::hardware::Void();
}

Return<void> ZylvndhalImpl::get_zyltr_version(char* /*buf*/, int* /*len*/) {
    return ::android::hardware::Void();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
