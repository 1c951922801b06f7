// Whole-file writes into the dropbox: data files from a byte vector and
// one-character property files.
#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "DropboxOutputFile.h"
#include "Storage.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

namespace texts = V1_0::texts;

namespace {

// A caller's path is logged as the file system sees it: up to a zero byte.
int logLength(std::string_view callerPath) {
    return static_cast<int>(std::min<size_t>(callerPath.size(), INT_MAX));
}

}  // namespace

bool writeData(const WriteContext& context, std::string_view callerPath, const uint8_t* data,
               size_t size, uint32_t length) {
    ALOGI(texts::kWriteDataCalled, logLength(callerPath), callerPath.data(), length);
    if (size != length) {
        ALOGE("%s", texts::kWrongData);
        return false;
    }
    DropboxOutputFile file(context);
    if (!file.openForWrite(ConfinedPath::fromClient(callerPath))) return false;
    bool stored = false;
    // A write the dropbox's limits refuse was logged there and touches nothing.
    if (length == 0 || file.admit(length)) {
        // No bytes make no file: a write of none fails as it always has, and
        // removes the file, which callers use. Any other failed write keeps
        // the file that stood there.
        stored = length != 0 && file.write(data, length) && file.commit();
        if (!stored) {
            ALOGE("%s", texts::kFailedToWriteFile);
            if (length == 0) {
                file.discardAndRemoveTarget();
            } else {
                file.discard();
            }
        }
    }
    ALOGI(texts::kWriteDataAnswered, stored ? 1 : 0);
    return stored;
}

int32_t updateProperty(const WriteContext& context, std::string_view callerPath, int32_t prop) {
    ALOGI(texts::kUpdatePropertyCalled, logLength(callerPath), callerPath.data(), prop);
    // The file holds one character: any other value would be stored as its
    // leading digit or a minus sign while the call answered success.
    if (prop < 0 || prop > 9) {
        ALOGE("%s", texts::kInvalidParameter);
        return -1;
    }
    DropboxOutputFile file(context);
    if (!file.openForWrite(ConfinedPath::fromClient(callerPath)) || !file.admit(1)) return -1;
    const char digit = static_cast<char>('0' + prop);
    if (!file.write(&digit, 1) || !file.commit()) {
        ALOGE("%s", texts::kFailedToWriteFile);
        file.discard();
        return -1;
    }
    return 0;
}

}  // namespace vendor::tevo::hardware::zylvndhal::storage
