/*
 * Runs each conformance test against one service instance, named by the test parameter. The base
 * SetUp fetches that instance and insists on a remote object. The dropbox fixture builds on it:
 * SetUp has the service make a directory and TearDown has it removed. Service paths begin at
 * kVendorDataRoot, so the local helpers prepend that root before they look at a file from this
 * process.
 */
#include "ZylvndhalHidlTest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "DropboxProbe.h"
#include "Instances.h"

namespace zylconformance {

void ZylvndhalHidlTest::SetUp() {
    mService = IZylvndhal::getService(GetParam());
    ASSERT_NE(mService, nullptr) << "instance " << GetParam() << " does not answer";
    ASSERT_TRUE(mService->isRemote()) << "instance " << GetParam() << " is not a remote object";
}

bool ZylvndhalHidlTest::sharesFiles() const {
    return dropboxProbes()[GetParam()].sharesFiles;
}

void DropboxHidlTest::SetUp() {
    ZylvndhalHidlTest::SetUp();
    // A fatal assertion returns only from the function it stands in, so without this check the
    // lines below would call through a null mService.
    if (HasFatalFailure()) return;

    mDir = std::string(kSharedDir) + "/" + ownDirectoryName();
    Return<int32_t> made = mService->update_vendor_dropbox(mDir, true);
    ASSERT_TRUE(made.isOk()) << made.description();
    ASSERT_EQ(static_cast<int32_t>(made), 0)
            << "cannot make " << mDir << " in the dropbox: " << kSharedDir << " must exist";
    // Set last, because gtest runs TearDown even after SetUp failed fatally, and a directory that
    // was not made must not be removed.
    mMadeDir = true;
}

void DropboxHidlTest::TearDown() {
    if (!mMadeDir) return;
    Return<int32_t> removed = mService->update_vendor_dropbox(mDir, false);
    ASSERT_TRUE(removed.isOk()) << removed.description();
    EXPECT_EQ(static_cast<int32_t>(removed), 0);
    if (sharesFiles()) {
        EXPECT_NE(access((kVendorDataRoot + mDir).c_str(), F_OK), 0) << mDir << " is left";
    }
}

std::optional<std::string> ZylvndhalHidlTest::localFile(const std::string& servicePath) const {
    std::ifstream in(kVendorDataRoot + servicePath, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<mode_t> DropboxHidlTest::localDirectoryMode(const std::string& servicePath) const {
    struct stat status {};
    // lstat does not follow a symbolic link, so a link to a directory yields nothing.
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
// Only where the dropbox could be used: the run says once why others are left out.
INSTANTIATE_TEST_SUITE_P(PerInstance, DropboxHidlTest, ::testing::ValuesIn(dropboxInstances()),
                         instanceTestName);
// gtest reports a failure for a parameterized suite without any instance, which is what an empty
// dropboxInstances() would give.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DropboxHidlTest);

}  // namespace zylconformance
