// The dropbox methods: each takes the service lock and calls the storage
// component, telling it the call's context.
#include <mutex>
#include <string>
#include <string_view>

#include "CallContext.h"
#include "ZylvndhalImpl.h"
#include "stats/CallRecord.h"
#include "storage/ConfinedPath.h"
#include "storage/Storage.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

// Every stored byte of the caller's path, without a copy: the call owns it
// until it returns.
std::string_view callerPathOf(const hidl_string& path) {
    // Built from the size, not up to the first NUL, so embedded NUL bytes stay visible to the
    // storage component.
    return {path.c_str(), path.size()};
}

}  // namespace

Return<int32_t> ZylvndhalImpl::update_vendor_dropbox(const hidl_string& path, bool create) {
    stats::CallRecord record(stats::Method::kUpdateVendorDropbox, path.size());
    std::lock_guard<std::mutex> lock(mLock);
    return record.answer(
            storage::updateDirectory(callWriteContext(record), callerPathOf(path), create));
}

Return<bool> ZylvndhalImpl::write_data_to_vendor_dropbox(const hidl_string& path,
                                                         const hidl_vec<uint8_t>& data,
                                                         uint32_t length) {
    stats::CallRecord record(stats::Method::kWriteDataToVendorDropbox, path.size() + data.size());
    std::lock_guard<std::mutex> lock(mLock);
    return record.answer(storage::writeData(callWriteContext(record), callerPathOf(path),
                                            data.data(), data.size(), length));
}

Return<int32_t> ZylvndhalImpl::update_property(const hidl_string& path, int32_t prop) {
    stats::CallRecord record(stats::Method::kUpdateProperty, path.size() + sizeof(prop));
    std::lock_guard<std::mutex> lock(mLock);
    return record.answer(
            storage::updateProperty(callWriteContext(record), callerPathOf(path), prop));
}

Return<std::string> ZylvndhalImpl::validate_path(std::string path) {
    // The one place the confined path is spelled out whole again.
    return storage::ConfinedPath::fromClient(path).absolute();
}

Return<void> ZylvndhalImpl::delete_dir_tree(const char* path) {
    storage::removeTree(dropboxUsage(), path);
    return ::android::hardware::Void();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
