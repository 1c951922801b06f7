#include "NetworkStatsSpool.h"

#include <log/log.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cstring>

#include "storage/DropboxOutputFile.h"

namespace vendor::tevo::hardware::zylvndhal::vnddata {

namespace texts = V1_0::texts;

namespace {

using storage::DropboxOutputFile;

constexpr size_t kLengthFieldSize = V1_0::protocol::kNetStatsHeaderBytes;

uint32_t readBigEndian32(const std::string& bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < kLengthFieldSize; ++i) {
        // The cast stops bytes from 0x80 up being sign-extended over the higher bits; 00 00 01 02
        // gives 258.
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

bool isValidRecord(const std::string& record, int32_t payloadLength) {
    // Testing the sign first keeps a negative length from becoming a huge size_t. The subtraction
    // cannot wrap, because the caller has refused records no longer than the header.
    return payloadLength >= 1 &&
           record.size() - kLengthFieldSize == static_cast<size_t>(payloadLength);
}

}  // namespace

int32_t storeNetworkStats(const storage::WriteContext& context, const std::string& record) {
    if (record.size() <= kLengthFieldSize) {
        ALOGE("%s", texts::kInvalidData);
        return -1;
    }
    const int32_t payloadLength = static_cast<int32_t>(readBigEndian32(record));
    ALOGI(texts::kNetworkStatsLength, payloadLength);
    if (!isValidRecord(record, payloadLength)) {
        ALOGE("%s", texts::kInvalidData);
        return -1;
    }

    // The spool lies in the dropbox, where links are never followed.
    DropboxOutputFile spool(context);
    if (!spool.open(storage::ConfinedPath::fromAbsolute(kNetworkStatsSpool))) {
        ALOGE("%s", texts::kCannotCreateSpool);
        return -1;
    }
    if (!spool.admit(static_cast<uint64_t>(payloadLength))) return -1;
    if (!spool.write(record.data() + kLengthFieldSize, static_cast<size_t>(payloadLength)) ||
        !spool.commit()) {
        ALOGE("%s: %s", texts::kCannotStoreSpool, std::strerror(spool.error()));
        // A payload that may not be on storage is dropped; the spool that
        // stood there stays.
        spool.discard();
        return -1;
    }
    return 0;
}

}  // namespace vendor::tevo::hardware::zylvndhal::vnddata
