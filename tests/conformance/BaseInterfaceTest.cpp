// The transport's standard methods as the instance answers them: its
// interface chain and frozen hashes, ping, debug, and death recipients.
#include <android/hidl/base/1.0/IBase.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "ZylvndhalHidlTest.h"

namespace zylconformance {
namespace {

using ::android::wp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;

// The frozen hashes of current.txt, compiled in by the build.
constexpr char kFrozenInterfaceHash[] = ZYL_FROZEN_IZYLVNDHAL_HASH;
constexpr char kFrozenBaseHash[] = ZYL_FROZEN_IBASE_HASH;

// Gives two lowercase digits per byte, 64 in all; the compiled-in hashes have to be in that form
// to match as text.
std::string hex(const hidl_array<uint8_t, 32>& hash) {
    std::string text;
    for (size_t i = 0; i < 32; ++i) {
        // Two digits and the terminating NUL; a byte of 10 gives "0a", keeping its leading zero.
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", hash[i]);
        text += digits;
    }
    return text;
}

TEST_P(ZylvndhalHidlTest, InterfaceChainIsTheInterfaceThenIBase) {
    std::vector<std::string> chain;
    // The callback runs before the call returns, and the vector it gets is only lent for that
    // time, so each descriptor is copied into a std::string.
    Return<void> ret = mService->interfaceChain([&](const hidl_vec<hidl_string>& descriptors) {
        for (const hidl_string& descriptor : descriptors) chain.push_back(descriptor);
    });
    // Checked before the content: when the transport fails the callback may not have run, and an
    // empty chain would hide the real reason.
    ASSERT_TRUE(ret.isOk()) << ret.description();
    // The order counts as well as the members: the most derived interface comes first and IBase
    // ends the chain.
    EXPECT_EQ(chain, (std::vector<std::string>{IZylvndhal::descriptor, IBase::descriptor}));

    std::string descriptor;
    Return<void> named =
            mService->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; });
    ASSERT_TRUE(named.isOk()) << named.description();
    EXPECT_EQ(descriptor, IZylvndhal::descriptor);
}

TEST_P(ZylvndhalHidlTest, HashChainHoldsTheFrozenHashes) {
    std::vector<std::string> hashes;
    Return<void> ret = mService->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& chain) {
        for (const hidl_array<uint8_t, 32>& hash : chain) hashes.push_back(hex(hash));
    });
    ASSERT_TRUE(ret.isOk()) << ret.description();
    // Has to stop the test on failure, because both elements are indexed below. The hashes stand
    // in the same order as the interface chain.
    ASSERT_EQ(hashes.size(), 2u) << "one hash per link of the interface chain";
    EXPECT_EQ(hashes[0], kFrozenInterfaceHash)
            << "the service was built from another IZylvndhal.hal than interface/current.txt";
    EXPECT_EQ(hashes[1], kFrozenBaseHash);
}

TEST_P(ZylvndhalHidlTest, PingAndDebugInfoAnswer) {
    Return<void> ping = mService->ping();
    ASSERT_TRUE(ping.isOk()) << ping.description();

    DebugInfo info = {};
    Return<void> ret = mService->getDebugInfo([&](const DebugInfo& i) { info = i; });
    ASSERT_TRUE(ret.isOk()) << ret.description();
    // -1 is HIDL's value for a process id that is not given, so it is accepted beside real ids; 0
    // and other negative numbers are not.
    EXPECT_TRUE(info.pid == -1 || info.pid > 0) << info.pid;
}

TEST_P(ZylvndhalHidlTest, DebugIsAnsweredWithAndWithoutAnFd) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Room for one file descriptor and no integers.
    native_handle_t* handle = native_handle_create(1, 0);
    ASSERT_NE(handle, nullptr);
    handle->data[0] = ends[1];
    hidl_handle fd;
    // From here the handle owns the pipe's write end and closes it when it is reset or destroyed,
    // so ends[1] must not be closed by hand as well.
    fd.setTo(handle, /*shouldOwn=*/true);
    Return<void> dumped = mService->debug(fd, {});
    ASSERT_TRUE(dumped.isOk()) << dumped.description();
    fd.setTo(nullptr);  // closes this process's write end
    // What the dump holds is the host's business; the service must be done with the fd.
    char buffer[4096];
    // read returns 0 only when no write end is left open in any process. The loop therefore ends
    // only after the service has closed its copy; with this process's end still open it would wait
    // for ever.
    while (read(ends[0], buffer, sizeof(buffer)) > 0) {
    }
    close(ends[0]);

    // No fd at all: the call is answered and the service goes on.
    Return<void> refused = mService->debug(hidl_handle(), {});
    ASSERT_TRUE(refused.isOk()) << refused.description();
    // A further call after the handle without an fd shows that the service outlived it.
    Return<void> ping = mService->ping();
    ASSERT_TRUE(ping.isOk()) << ping.description();
}

// The count is atomic because death notices arrive on a thread of the transport and not on the
// test's.
struct CountingRecipient : hidl_death_recipient {
    void serviceDied(uint64_t /*cookie*/, const wp<IBase>& /*who*/) override { ++deaths; }
    std::atomic<int> deaths{0};
};

// The service keeps running: the recipient is linked and unlinked, never told.
TEST_P(ZylvndhalHidlTest, DeathRecipientsAreLinkedAndUnlinked) {
    // Kept for the whole test, since unlinkToDeath has to be given the same object that was
    // linked.
    const sp<CountingRecipient> recipient = new CountingRecipient;
    Return<bool> linked = mService->linkToDeath(recipient, /*cookie=*/0x5a);
    ASSERT_TRUE(linked.isOk()) << linked.description();
    // There are two answers to check: isOk says that the call went through, and the value says
    // whether the service accepted the recipient.
    EXPECT_TRUE(static_cast<bool>(linked));

    Return<void> ping = mService->ping();
    ASSERT_TRUE(ping.isOk()) << ping.description();
    EXPECT_EQ(recipient->deaths, 0);

    Return<bool> unlinked = mService->unlinkToDeath(recipient);
    ASSERT_TRUE(unlinked.isOk()) << unlinked.description();
    EXPECT_TRUE(static_cast<bool>(unlinked));
    // The repeated call has to succeed as a call and answer false, not fail in the transport.
    Return<bool> again = mService->unlinkToDeath(recipient);
    ASSERT_TRUE(again.isOk()) << again.description();
    EXPECT_FALSE(static_cast<bool>(again)) << "a recipient is unlinked only once";

    // A null recipient likewise needs a plain false, with the connection still working.
    Return<bool> null = mService->linkToDeath(nullptr, 0);
    ASSERT_TRUE(null.isOk()) << null.description();
    EXPECT_FALSE(static_cast<bool>(null)) << "a null recipient must be refused";
}

}  // namespace
}  // namespace zylconformance
