// Whole-file writes into the dropbox: data files from a byte vector and
// one-character property files.
#include <log/log.h>

#include <mutex>
#include <string>

#include "DropboxOutputFile.h"
#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

Return<bool> ZylvndhalImpl::write_data_to_vendor_dropbox(const hidl_string& path,
                                                         const hidl_vec<uint8_t>& data,
                                                         uint32_t length) {
    std::lock_guard<std::mutex> lock(mLock);
    ALOGI("ZylvndhalImpl::write_data_to_vendor_dropbox(), spath=%s length=%d", path.c_str(),
          length);
    if (data.size() != length) {
        ALOGE("[ERROR] wrong data");
        return false;
    }
    DropboxOutputFile file;
    if (!file.openForWrite(validate_path(path))) return false;
    // No bytes make no file: a write of none fails as it always has, and
    // removes the file, which callers use. Any other failed write keeps
    // the file that stood there.
    const bool stored = length != 0 && file.write(data.data(), length) && file.commit();
    if (!stored) {
        ALOGE("[ERROR] Failed to write file");
        if (length == 0) {
            file.discardAndRemoveTarget();
        } else {
            file.discard();
        }
    }
    ALOGI("ZylvndhalImpl::write_data_to_vendor_dropbox(), bres=%d ", stored ? 1 : 0);
    return stored;
}

Return<int32_t> ZylvndhalImpl::update_property(const hidl_string& path, int32_t prop) {
    std::string callerPath(path);
    std::lock_guard<std::mutex> lock(mLock);
    ALOGI("ZylvndhalImpl::update_property(), path=%s, prop=%d", callerPath.c_str(), prop);
    // The file holds one character: any other value would be stored as its
    // leading digit or a minus sign while the call answered success.
    if (prop < 0 || prop > 9) {
        ALOGE("[ERROR] invalid parameter");
        return -1;
    }
    DropboxOutputFile file;
    if (!file.openForWrite(validate_path(callerPath))) return -1;
    const char digit = static_cast<char>('0' + prop);
    if (!file.write(&digit, 1) || !file.commit()) {
        ALOGE("[ERROR] Failed to write file");
        file.discard();
        return -1;
    }
    return 0;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
