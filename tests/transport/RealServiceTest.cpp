// The service object itself behind the transport, as a device's clients
// reach it: hooks registered by its host, files in the sandbox's dropbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <future>

#include "DumpReader.h"
#include "Files.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::hardware::hidl_handle;

class RealServiceTest : public TransportTest {
  protected:
    RealServiceTest() : TransportTest({}) {}

    /** What debug() wrote for options, through a pipe. */
    std::string debugDump(const hidl_vec<hidl_string>& options) {
        return zyltest::readDebugDump(mProxy, options);
    }
};

TEST_F(RealServiceTest, DropboxDirectoriesAreMadeAndRemovedInTheServiceProcess) {
    EXPECT_EQ(mProxy->update_vendor_dropbox("/shared/1503/e2e", true), 0);
    EXPECT_TRUE(isDirectory(std::string(kRoot) + "/shared/1503/e2e"));
    EXPECT_EQ(mProxy->update_vendor_dropbox("/shared/1503/e2e", false), 0);
    EXPECT_FALSE(exists(std::string(kRoot) + "/shared/1503/e2e"));
    EXPECT_EQ(mProxy->update_vendor_dropbox("/shared/../x", true), -1);
}

TEST_F(RealServiceTest, DropboxFilesAreWrittenInTheServiceProcess) {
    std::vector<uint8_t> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    const std::string path = std::string(kRoot) + "/shared/1503/x.bin";
    EXPECT_EQ(mProxy->write_data_to_vendor_dropbox("/shared/1503/x.bin", bytes, bytes.size()),
              true);
    EXPECT_EQ(readFile(path), std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(mProxy->write_data_to_vendor_dropbox("/shared/1503/y.bin", bytes, 3), false);
    EXPECT_FALSE(exists(std::string(kRoot) + "/shared/1503/y.bin"));

    EXPECT_EQ(mProxy->update_property("/shared/1503/prop", 7), 0);
    EXPECT_EQ(readFile(std::string(kRoot) + "/shared/1503/prop"), "7");
    EXPECT_EQ(mProxy->update_property("/shared/../prop", 1), -1);
}

TEST_F(RealServiceTest, VendorDataCommandsReachTheHostsHooks) {
    int calls = 0;
    int32_t len = 0;
    std::string data;
    ASSERT_TRUE(mProxy->get_vnd_data("ZYLTR_VERSION", [&](int32_t l, const hidl_string& d) {
                          ++calls;
                          len = l;
                          data = d;
                      }).isOk());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(len, 18);
    EXPECT_EQ(data, "transport-test-1.0");
    EXPECT_EQ(query(mProxy, "getStatus;5"), "module 5 idle");

    // A record with zero bytes in it reaches the spool whole.
    const std::string payload("ab\0cd", 5);
    const std::string record = std::string("\0\0\0\5", 4) + payload;
    EXPECT_EQ(mProxy->set_vnd_data("ZYLNETSTATS", record), 0);
    EXPECT_EQ(readFile(std::string(kRoot) + "/shared/1503/nwstats.tmp"), payload);
    EXPECT_EQ(mProxy->set_vnd_data("startModuleCamp", "12"), 0);
    EXPECT_EQ(mProxy->set_vnd_data("startModuleCamp", "1x"), -1);
}

// set_vnd_data holds the service lock inside the campaign entry point;
// get_vnd_data takes no lock and is answered meanwhile.
TEST_F(RealServiceTest, GetVndDataCompletesWhileACampaignEntryPointHoldsTheLock) {
    const pid_t holder = forkClient([] {
        sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
        if (proxy == nullptr) return 10;
        return proxy->set_vnd_data("startCamp", "hold;c1,c2").withDefault(-1) == 0 ? 0 : 11;
    });
    ASSERT_TRUE(hold().waitForArrival());

    EXPECT_EQ(query(mProxy, "ZYLTR_VERSION"), "transport-test-1.0");
    EXPECT_EQ(query(mProxy, "status;7"), "module 7 idle");
    // The debug dump does not wait for the lock forever either.
    EXPECT_NE(debugDump({}).find(texts::kQueueUnknown), std::string::npos);

    hold().release();
    EXPECT_EQ(waitClient(holder), 0);
}

TEST_F(RealServiceTest, DebugDumpsTheServiceState) {
    const std::string dump = debugDump({});
    EXPECT_NE(dump.find(IZylvndhal::descriptor), std::string::npos) << dump;
    EXPECT_NE(dump.find(texts::kQueueNone), std::string::npos) << dump;
    for (const char* entry :
         {texts::kDumpVersionText, texts::kDumpCampaignEntry, texts::kDumpStatusEntry}) {
        EXPECT_NE(dump.find(entry + std::string(texts::kRegistered) + "\n"), std::string::npos)
                << dump;
    }

    EXPECT_EQ(debugDump({"--help"}), texts::kDebugHelp);
    EXPECT_EQ(debugDump({"--bogus"}),
              std::string(texts::kInvalidOption) + "\n" + texts::kDebugHelp);

    // No fd to write to: refused with an error line, the call itself is fine.
    EXPECT_TRUE(mProxy->debug(hidl_handle(), {}).isOk());
    EXPECT_NE(mService->log().find(texts::kDumpNoFd), std::string::npos);
}

}  // namespace
}  // namespace zyltest
