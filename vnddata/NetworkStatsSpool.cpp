#include "NetworkStatsSpool.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <log/log.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "storage/DropboxPath.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

constexpr size_t kLengthFieldSize = protocol::kNetStatsHeaderBytes;
// The spool lies in the dropbox, where links are never followed.
constexpr int kSpoolFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kSpoolMode = 0666;

uint32_t readBigEndian32(const std::string& bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < kLengthFieldSize; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

bool isValidRecord(const std::string& record, int32_t payloadLength) {
    return payloadLength >= 1 &&
           record.size() - kLengthFieldSize == static_cast<size_t>(payloadLength);
}

// Opens the spool for writing, emptying it, without following a link.
android::base::unique_fd openSpool(int flags) {
    DropboxEntry spool;
    if (resolveDropboxPath(kNetworkStatsSpool, &spool) != 0) return {};
    return android::base::unique_fd(
            openat(spool.parent.get(), spool.name.c_str(), flags, kSpoolMode));
}

// Writes, flushes and closes; the stream is closed on every path.
// @return 0, or the errno value of the first step that failed
int writeAndClose(FILE* file, const char* data, size_t size) {
    int error = 0;
    if (fwrite(data, 1, size, file) != size) {
        error = errno;
    } else if (fflush(file) != 0) {
        error = errno;
    }
    if (fclose(file) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

int32_t storeNetworkStats(const std::string& record) {
    if (record.size() <= kLengthFieldSize) {
        ALOGE("[ERROR] Invalid data");
        return -1;
    }
    const int32_t payloadLength = static_cast<int32_t>(readBigEndian32(record));
    ALOGI("nwstats data length=%d", payloadLength);
    if (!isValidRecord(record, payloadLength)) {
        ALOGE("[ERROR] Invalid data");
        return -1;
    }

    android::base::unique_fd fd = openSpool(kSpoolFlags);
    FILE* file = fd.get() >= 0 ? android::base::Fdopen(std::move(fd), "wb") : nullptr;
    if (file == nullptr) {
        ALOGE("[ERROR] Can't create nwstats.tmp");
        return -1;
    }

    int error = writeAndClose(file, record.data() + kLengthFieldSize,
                              static_cast<size_t>(payloadLength));
    if (error != 0) {
        ALOGE("[ERROR] Can't store nwstats.tmp: %s", std::strerror(error));
        // Never leave part of a payload behind as if it had been stored.
        android::base::unique_fd emptied = openSpool(kSpoolFlags & ~O_CREAT);
        return -1;
    }
    return 0;
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
