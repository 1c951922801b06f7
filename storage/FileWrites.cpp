// Whole-file writes into the dropbox: data files from a byte vector and
// one-character property files.
#include <log/log.h>

#include <cstdio>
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
    if (!file.openForWrite(validate_path(path), "wb")) return false;
    const size_t written = file.write(data.data(), length);
    // A flush or close that fails (a full device) means the bytes never
    // reached the file, whatever fwrite counted into its buffer.
    const bool closed = file.close();
    const bool stored = written != 0 && written == length && closed;
    if (!stored) {
        ALOGE("[ERROR] Failed to write file");
        file.remove();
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
    if (!file.openForWrite(validate_path(callerPath), "w")) return -1;
    char digit[2] = {};
    snprintf(digit, sizeof(digit), "%d", prop);
    const bool put = file.put(digit[0]);
    const bool closed = file.close();
    if (!put || !closed) {
        ALOGE("[ERROR] Failed to write file");
        file.remove();
        return -1;
    }
    return 0;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
