// The fixtures of the conformance suite: one served instance of IZylvndhal,
// reached through the transport; and for the checks that store files, a
// dropbox directory of the test's own.
//
// Thread-compatible: one test at a time uses a fixture.
#ifndef ZYL_CONFORMANCE_ZYLVNDHALHIDLTEST_H
#define ZYL_CONFORMANCE_ZYLVNDHALHIDLTEST_H

#include <gtest/gtest.h>
#include <sys/types.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zylconformance {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

/** The device's vendor data root, where the service's paths begin. */
inline constexpr char kVendorDataRoot[] = "/data/vendor/pomu";
/** The directory below the root that every device has; the tests work below it. */
inline constexpr char kSharedDir[] = "/shared/1503";
/** The network statistics spool, a fixed path below the root. */
inline constexpr char kSpoolPath[] = "/shared/1503/nwstats.tmp";

/** What get_vnd_data handed its callback. */
struct VndAnswer {
    int calls = 0;
    int32_t len = 0;
    std::string data;
};

class ZylvndhalHidlTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override;

    /**
     * Whether this process sees the service's dropbox, as when both run in
     * one sandbox: then files can be checked here too.
     */
    bool sharesFiles() const;
    /** What this process sees below the root; only with sharesFiles(). */
    std::optional<std::string> localFile(const std::string& servicePath) const;

    /** Calls get_vnd_data and checks the transport; use with ASSERT_NO_FATAL_FAILURE. */
    void getVndData(const std::string& cmd, VndAnswer* answer);

    sp<IZylvndhal> mService;
};

/** For the checks that need the dropbox: skipped where the suite found it unusable. */
class DropboxHidlTest : public ZylvndhalHidlTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    /** A path below the test's own directory, as the service takes it. */
    std::string path(const std::string& name) const { return mDir + "/" + name; }

    /** The permission bits of the directory at servicePath; nothing when none stands there. */
    std::optional<mode_t> localDirectoryMode(const std::string& servicePath) const;
    bool localDirectory(const std::string& servicePath) const {
        return localDirectoryMode(servicePath).has_value();
    }

    std::string mDir;  // below kSharedDir, made by SetUp, removed by TearDown

  private:
    bool mMadeDir = false;
};

}  // namespace zylconformance

#endif  // ZYL_CONFORMANCE_ZYLVNDHALHIDLTEST_H
