// Default behaviour of the base interface for objects served in this process.
#include <android/hidl/base/1.0/IBase.h>
#include <hidl/BaseHash.h>
#include <unistd.h>

namespace android::hidl::base::V1_0 {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

const char* IBase::descriptor("android.hidl.base@1.0::IBase");

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
    // One entry, the base interface itself; getHashChain below answers with one hash to match, so
    // the two lists pair up by index.
    _hidl_cb({IBase::descriptor});
    return Void();
}

// Neither argument is used: nothing is written to the handle, and the call still succeeds.
Return<void> IBase::debug(const hidl_handle& /*fd*/, const hidl_vec<hidl_string>& /*options*/) {
    return Void();
}

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IBase::descriptor);
    return Void();
}

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({hidl_array<uint8_t, 32>(::android::hardware::details::kIBaseHash)});
    return Void();
}

Return<void> IBase::setHALInstrumentation() {
    return Void();
}

// A local object never dies before its caller, so a recipient is accepted
// and never called.
Return<bool> IBase::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t /*cookie*/) {
    return recipient != nullptr;
}

Return<void> IBase::ping() {
    return Void();
}

Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    // Starts from all zeros, so a field not set below reaches the callback as zero.
    DebugInfo info = {};
    info.pid = static_cast<int32_t>(getpid());
    info.ptr = 0;
    _hidl_cb(info);
    return Void();
}

Return<void> IBase::notifySyspropsChanged() {
    return Void();
}

Return<bool> IBase::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    // linkToDeath stored nothing, so there is nothing to remove: a recipient that was never
    // linked, or is unlinked twice, still gets true, and only null gets false.
    return recipient != nullptr;
}

// Every interface object is already an IBase, so this cast has nothing to check and cannot fail:
// parent comes back as it is, null included.
Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool /*emitError*/) {
    return parent;
}

}  // namespace android::hidl::base::V1_0
