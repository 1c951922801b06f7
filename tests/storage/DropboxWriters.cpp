#include "DropboxWriters.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include "Files.h"
#include "ServiceLines.h"

namespace zyltest {

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

const std::string kDir = "/shared/1503/";
const std::string kSpool = std::string(kRoot) + "/shared/1503/nwstats.tmp";

}  // namespace

// The ring size bounds what one queue write can carry, because the client puts the whole content
// in before the service reads.
Writers::Writers(size_t ringBytes)
    : mService(new ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl()),
      mClient(ringBytes) {
    EXPECT_TRUE(mClient.isValid());
    EXPECT_TRUE(mService->configure(*mClient.getDesc()));
}

// The name has no effect on the spool writer, whose file is fixed.
std::vector<Writer> Writers::all(const std::string& name) {
    const std::string file = std::string(kRoot) + kDir + name;
    return {{WriterKind::kData, "write_data_to_vendor_dropbox", file},
            {WriterKind::kProperty, "update_property", file},
            {WriterKind::kQueue, "request_read", file},
            {WriterKind::kSpool, "network statistics spool", kSpool}};
}

std::string Writers::callerPath(const Writer& writer) {
    // kRoot is a char array, so sizeof counts its closing null too: a root of 10 characters gives
    // 11, and the cut at 10 leaves the path from its slash on. With a pointer instead of an array
    // this would cut in the wrong place.
    return writer.file.substr(sizeof(kRoot) - 1);
}

// Turns the different answers into one: two of the methods return a bool, the other two return 0
// for success.
bool Writers::write(const Writer& writer, const std::string& content) {
    const std::string path = callerPath(writer);
    switch (writer.kind) {
        case WriterKind::kData: {
            const std::vector<uint8_t> bytes(content.begin(), content.end());
            return mService->write_data_to_vendor_dropbox(path, bytes,
                                                          static_cast<uint32_t>(bytes.size()));
        }
        case WriterKind::kProperty:
            EXPECT_EQ(content.size(), 1u) << "a property is one digit";
            // The digit becomes its number, '7' giving 7. The size check above doesn't stop the
            // call, so empty content would pass -48.
            return mService->update_property(path, content[0] - '0') == 0;
        case WriterKind::kQueue:
            // The bytes must be queued before request_read asks for them. A failed write is noted,
            // but the request is still made.
            EXPECT_TRUE(mClient.write(reinterpret_cast<const uint8_t*>(content.data()),
                                      content.size()));
            return mService->request_read(path, static_cast<int32_t>(content.size()));
        case WriterKind::kSpool:
            return mService->set_vnd_data("ZYLNETSTATS", networkStatsRecord(content)) == 0;
    }
    return false;
}

std::vector<LogLine> Writers::refusedLines(const Writer& writer, const std::string& content) {
    const std::string path = callerPath(writer);
    const std::string size = std::to_string(content.size());
    const LogLine cantOpen = E(texts::kCannotOpenOutputFile);
    switch (writer.kind) {
        case WriterKind::kData:
            return {I(zyltest::formatted(texts::kWriteDataCalled, zyltest::pathLength(path),
                                         path.c_str(), static_cast<int>(content.size()))),
                    cantOpen};
        case WriterKind::kProperty:
            return {I(zyltest::formatted(texts::kUpdatePropertyCalled, zyltest::pathLength(path),
                                         path.c_str(), std::stoi(content))),
                    cantOpen};
        case WriterKind::kQueue:
            return {I(zyltest::formatted(texts::kRequestReadCalled, path.c_str(),
                                         static_cast<int>(content.size()), 1)),
                    cantOpen};
        case WriterKind::kSpool:
            return {I(zyltest::formatted(texts::kSetVendorDataCalled, "ZYLNETSTATS")),
                    I(zyltest::formatted(texts::kNetworkStatsLength,
                                         static_cast<int>(content.size()))),
                    E(texts::kCannotCreateSpool)};
    }
    return {};
}

size_t Writers::queued() const {
    return mClient.availableToRead();
}

// Puts the payload's length in front as four bytes, highest first: 258 bytes give 00 00 01 02.
std::string networkStatsRecord(const std::string& payload) {
    const uint32_t n = static_cast<uint32_t>(payload.size());
    std::string record = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8), static_cast<char>(n)};
    return record + payload;
}

// Matches on the prefix alone, so it finds hidden files and rm- directories alike, in this
// directory only and in no set order. A directory that can't be opened gives an empty list, just
// like one without such names.
std::vector<std::string> temporaryNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return names;
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name.rfind(".zylvndhal-", 0) == 0) names.push_back(name);
    }
    closedir(stream);
    return names;
}

}  // namespace zyltest
