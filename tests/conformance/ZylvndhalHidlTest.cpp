#include "ZylvndhalHidlTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "Instances.h"

namespace zylconformance {

namespace {

// Unique across processes and sandboxes that share one service.
std::string ownDirectoryName() {
    std::random_device random;
    std::ostringstream name;
    name << "conformance-" << getpid() << "-" << std::hex << random();
    return name.str();
}

bool isAccessibleDirectory(const std::string& path) {
    return access(path.c_str(), R_OK | X_OK) == 0;
}

}  // namespace

void ZylvndhalHidlTest::SetUp() {
    mService = IZylvndhal::getService(GetParam());
    ASSERT_NE(mService, nullptr) << "instance " << GetParam() << " does not answer";
    ASSERT_TRUE(mService->isRemote()) << "instance " << GetParam() << " is not a remote object";

    mDir = std::string(kSharedDir) + "/" + ownDirectoryName();
    Return<int32_t> made = mService->update_vendor_dropbox(mDir, true);
    ASSERT_TRUE(made.isOk()) << made.description();
    ASSERT_EQ(static_cast<int32_t>(made), 0)
            << "cannot make " << mDir << " in the dropbox: " << kSharedDir << " must exist";
    mMadeDir = true;
    mSharesFiles = isAccessibleDirectory(kVendorDataRoot + mDir);
}

void ZylvndhalHidlTest::TearDown() {
    if (!mMadeDir) return;
    Return<int32_t> removed = mService->update_vendor_dropbox(mDir, false);
    ASSERT_TRUE(removed.isOk()) << removed.description();
    EXPECT_EQ(static_cast<int32_t>(removed), 0);
    if (mSharesFiles) {
        EXPECT_NE(access((kVendorDataRoot + mDir).c_str(), F_OK), 0) << mDir << " is left";
    }
}

std::optional<std::string> ZylvndhalHidlTest::localFile(const std::string& servicePath) const {
    std::ifstream in(kVendorDataRoot + servicePath, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<mode_t> ZylvndhalHidlTest::localDirectoryMode(const std::string& servicePath) const {
    struct stat status {};
    if (lstat((kVendorDataRoot + servicePath).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return std::nullopt;
    }
    return status.st_mode & 07777;
}

void ZylvndhalHidlTest::getVndData(const std::string& cmd, VndAnswer* answer) {
    *answer = VndAnswer();
    Return<void> ret = mService->get_vnd_data(cmd, [answer](int32_t len, const hidl_string& data) {
        ++answer->calls;
        answer->len = len;
        answer->data = data;
    });
    ASSERT_TRUE(ret.isOk()) << ret.description();
    ASSERT_EQ(answer->calls, 1) << "get_vnd_data(\"" << cmd << "\") must call back once";
}

INSTANTIATE_TEST_SUITE_P(PerInstance, ZylvndhalHidlTest, ::testing::ValuesIn(instances()),
                         instanceTestName);

}  // namespace zylconformance
