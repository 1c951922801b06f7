// File writes and the queue channel, not built yet: each answers failure.
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<bool> ZylvndhalImpl::write_data_to_vendor_dropbox(const hidl_string& /*path*/,
                                                         const hidl_vec<uint8_t>& /*data*/,
                                                         uint32_t /*length*/) {
    return false;
}

Return<int32_t> ZylvndhalImpl::update_property(const hidl_string& /*path*/, int32_t /*prop*/) {
    return -1;
}

Return<bool> ZylvndhalImpl::configure(const MQDescriptorSync<uint8_t>& /*descriptor*/) {
    return false;
}

Return<bool> ZylvndhalImpl::request_read(const hidl_string& /*path*/, int32_t /*count*/) {
    return false;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
