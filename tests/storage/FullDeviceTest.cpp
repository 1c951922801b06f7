// Writes onto a full device: the sandbox mounts a small tmpfs at kFull (see
// CMakeLists.txt) and each case fills it first. No method may answer success
// for bytes that are not in the file, a failed data write leaves no new file,
// and a file it was to replace stays as it was.
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Files.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::E;
using zyltest::exists;
using zyltest::I;
using zyltest::LogCapture;
using zyltest::LogLine;
using Lines = std::vector<LogLine>;

// Below the root, as a caller names it and as the file system sees it.
const std::string kFull = "/full";
const std::string kFullPath = std::string(zyltest::kRoot) + kFull;

class FullDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        struct statfs fs = {};
        ASSERT_EQ(statfs(kFullPath.c_str(), &fs), 0) << "the sandbox mounts no tmpfs there";
        ASSERT_EQ(fs.f_type, TMPFS_MAGIC);
        ASSERT_LT(fs.f_blocks * fs.f_bsize, 1024u * 1024u) << "not the small tmpfs";
        fill();
        mLog.clear();
    }

    // Takes every free block, so that the next byte written fails.
    static void fill() {
        std::ofstream filler(kFullPath + "/filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
        struct statfs fs = {};
        ASSERT_EQ(statfs(kFullPath.c_str(), &fs), 0);
        ASSERT_EQ(fs.f_bavail, 0u);
    }

    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    LogCapture mLog;
};

const LogLine kWriteFailed = E(texts::kFailedToWriteFile);

TEST_F(FullDeviceTest, DataWriteFailsAndLeavesNoFile) {
    // A few bytes fit the stream's buffer and fail only when flushed; a
    // large write fails in the write itself.
    for (size_t size : {size_t{1}, size_t{100}, size_t{256 * 1024}}) {
        SCOPED_TRACE(size);
        mLog.clear();
        const std::vector<uint8_t> bytes(size, 'd');
        const uint32_t length = static_cast<uint32_t>(size);
        EXPECT_FALSE(mService->write_data_to_vendor_dropbox(kFull + "/data", bytes, length));
        EXPECT_EQ(mLog.serviceLines(),
                  (Lines{I(zyltest::formatted(texts::kWriteDataCalled,
                                              zyltest::pathLength(kFull + "/data"),
                                              (kFull + "/data").c_str(), static_cast<int>(size))),
                         kWriteFailed, I(zyltest::formatted(texts::kWriteDataAnswered, 0))}));
        EXPECT_FALSE(exists(kFullPath + "/data"));
    }
}

TEST_F(FullDeviceTest, PropertyWriteFailsAndLeavesNoFile) {
    EXPECT_EQ(mService->update_property(kFull + "/prop", 5), -1);
    EXPECT_EQ(mLog.serviceLines(), (Lines{I(zyltest::formatted(texts::kUpdatePropertyCalled,
                                                               zyltest::pathLength(kFull + "/prop"),
                                                               (kFull + "/prop").c_str(), 5)),
                                          kWriteFailed}));
    EXPECT_FALSE(exists(kFullPath + "/prop"));
}

TEST_F(FullDeviceTest, QueueReadFailsConsumesAndLeavesNoFile) {
    MessageQueue<uint8_t, kSynchronizedReadWrite> client(64 * 1024);
    ASSERT_TRUE(mService->configure(*client.getDesc()));
    for (size_t size : {size_t{100}, size_t{64 * 1024}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes(size, 'q');
        ASSERT_TRUE(client.write(bytes.data(), bytes.size()));
        mLog.clear();
        const int32_t count = static_cast<int32_t>(size);
        EXPECT_FALSE(mService->request_read(kFull + "/queued", count));
        EXPECT_EQ(mLog.serviceLines(),
                  (Lines{I(zyltest::formatted(texts::kRequestReadCalled,
                                              (kFull + "/queued").c_str(), count, 1)),
                         kWriteFailed, I(zyltest::formatted(texts::kRequestReadAnswered, 0))}));
        EXPECT_FALSE(exists(kFullPath + "/queued"));
        EXPECT_EQ(client.availableToRead(), 0u) << "the bytes were not consumed";
    }
}

// What each writer does when the device is full, aimed at name.
struct FullWriter {
    const char* name;
    std::function<bool(ZylvndhalImpl&, const std::string& callerPath)> write;
};

const FullWriter kFullWriters[] = {
        {"data",
         [](ZylvndhalImpl& service, const std::string& path) {
             const std::vector<uint8_t> bytes(32 * 1024, 'n');
             return service.write_data_to_vendor_dropbox(path, bytes, bytes.size());
         }},
        {"property", [](ZylvndhalImpl& service,
                        const std::string& path) { return service.update_property(path, 7) == 0; }},
        {"queue",
         [](ZylvndhalImpl& service, const std::string& path) {
             MessageQueue<uint8_t, kSynchronizedReadWrite> client(64 * 1024);
             const std::vector<uint8_t> bytes(32 * 1024, 'q');
             return service.configure(*client.getDesc()) &&
                    client.write(bytes.data(), bytes.size()) &&
                    service.request_read(path, static_cast<int32_t>(bytes.size()));
         }},
};

TEST_F(FullDeviceTest, FailedReplacementKeepsTheOldFile) {
    for (const FullWriter& writer : kFullWriters) {
        SCOPED_TRACE(writer.name);
        // The old file takes room before the device fills up.
        ASSERT_EQ(unlink((kFullPath + "/filler").c_str()), 0);
        const std::string old(16 * 1024, 'o');
        zyltest::writeFile(kFullPath + "/kept", old);
        fill();
        mLog.clear();
        EXPECT_FALSE(writer.write(*mService, kFull + "/kept"));
        EXPECT_TRUE(mLog.contains(kWriteFailed));
        EXPECT_EQ(zyltest::readFile(kFullPath + "/kept"), old);
        ASSERT_EQ(unlink((kFullPath + "/kept").c_str()), 0);
    }
}

}  // namespace
