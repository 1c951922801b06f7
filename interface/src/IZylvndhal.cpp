// The interface class's own members: descriptor, interface chain, hash chain,
// the base behaviour for local objects, and the casts.
#include <hidl/BaseHash.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstring>

#include "InterfaceHash.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0 {

using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using ::android::hidl::base::V1_0::IBase;

// Service and client both pass this text to the transport to find each other, and castFrom()
// compares against it, so both sides must hold the same characters.
const char* IZylvndhal::descriptor("vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal");

// Most derived interface first, then its base. getHashChain() lists its hashes in the same order,
// so a change here needs the matching change there.
Return<void> IZylvndhal::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb({IZylvndhal::descriptor, IBase::descriptor});
    return Void();
}

Return<void> IZylvndhal::debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
    return IBase::debug(fd, options);
}

Return<void> IZylvndhal::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(IZylvndhal::descriptor);
    return Void();
}

Return<void> IZylvndhal::getHashChain(getHashChain_cb _hidl_cb) {
    _hidl_cb({hidl_array<uint8_t, 32>(details::kIZylvndhalHash),
              hidl_array<uint8_t, 32>(::android::hardware::details::kIBaseHash)});
    return Void();
}

Return<void> IZylvndhal::setHALInstrumentation() {
    return Void();
}

Return<bool> IZylvndhal::linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) {
    return IBase::linkToDeath(recipient, cookie);
}

// Reaching a local object is proof enough that it is there; ZylvndhalProxy overrides this with a
// real call to the serving process.
Return<void> IZylvndhal::ping() {
    return Void();
}

Return<void> IZylvndhal::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    return IBase::getDebugInfo(_hidl_cb);
}

Return<void> IZylvndhal::notifySyspropsChanged() {
    return Void();
}

Return<bool> IZylvndhal::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    return IBase::unlinkToDeath(recipient);
}

// The type is already right, so nothing is asked of the object and a null parent stays null.
Return<sp<IZylvndhal>> IZylvndhal::castFrom(const sp<IZylvndhal>& parent, bool /*emitError*/) {
    return parent;
}

// Casts by the object's own interface chain, so a proxy of another process
// casts as well as a local object.
Return<sp<IZylvndhal>> IZylvndhal::castFrom(const sp<IBase>& parent, bool /*emitError*/) {
    if (parent == nullptr) return sp<IZylvndhal>();
    bool implements = false;
    // For a proxy this is a call to the serving process. The lambda sets a local by reference, so
    // implements has its answer only once interfaceChain() has returned.
    Return<void> chained = parent->interfaceChain([&](const hidl_vec<hidl_string>& chain) {
        for (const hidl_string& name : chain) {
            if (name == IZylvndhal::descriptor) implements = true;
        }
    });
    // A failed call gives the same null as an object of another interface; callers cannot tell the
    // two apart.
    if (!chained.isOk() || !implements) return sp<IZylvndhal>();
    // static_cast checks nothing at run time and relies on the chain test above: a class that
    // lists this descriptor must derive from IZylvndhal.
    return sp<IZylvndhal>(static_cast<IZylvndhal*>(parent.get()));
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0
