// What travels between a client and the service: every method's arguments
// and results, the base interface's methods, byte vectors up to the limit,
// queue descriptors with their fds.
#include <android-base/unique_fd.h>
#include <android/hidl/base/1.0/IBase.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/MQDescriptor.h>
#include <hidl/TransportLimits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EchoZylvndhal.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

using ::android::hardware::hidl_array;
using ::android::hardware::MQDescriptorSync;
using ::android::hidl::base::V1_0::DebugInfo;
using ::android::hidl::base::V1_0::IBase;

namespace wire = ::android::hardware::details;

using ArgumentsTest = TransportTest;

// Describes the text by pointer and size, so a zero byte inside it does not end the description.
std::string describe(const std::string& text) {
    return describeBytes(text.data(), text.size());
}

TEST_F(ArgumentsTest, BaseMethodsAnswerForTheServingProcess) {
    EXPECT_TRUE(mProxy->isRemote());
    Return<void> ping = mProxy->ping();
    ASSERT_TRUE(ping.isOk()) << ping.description();

    hidl_vec<hidl_string> chain;
    ASSERT_TRUE(mProxy->interfaceChain([&](const hidl_vec<hidl_string>& c) { chain = c; }).isOk());
    // The chain runs from the interface itself up to its base.
    EXPECT_EQ(chain, (hidl_vec<hidl_string>{IZylvndhal::descriptor, IBase::descriptor}));

    hidl_string descriptor;
    ASSERT_TRUE(mProxy->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
    EXPECT_EQ(descriptor, IZylvndhal::descriptor);

    // The local object's hash chain is the interface library's own.
    sp<IZylvndhal> local = new EchoZylvndhal(hold());
    hidl_vec<hidl_array<uint8_t, 32>> remoteHashes, localHashes;
    ASSERT_TRUE(mProxy->getHashChain([&](const auto& h) { remoteHashes = h; }).isOk());
    ASSERT_TRUE(local->getHashChain([&](const auto& h) { localHashes = h; }).isOk());
    EXPECT_EQ(remoteHashes.size(), 2u);
    EXPECT_EQ(remoteHashes, localHashes);

    // Starts with values that the checks below reject, so an answer that left the fields alone
    // would fail.
    DebugInfo info = {-1, 1};
    ASSERT_TRUE(mProxy->getDebugInfo([&](const DebugInfo& i) { info = i; }).isOk());
    EXPECT_EQ(info.pid, mService->pid());
    EXPECT_EQ(info.ptr, 0u);

    EXPECT_TRUE(mProxy->notifySyspropsChanged().isOk());
    EXPECT_TRUE(mProxy->setHALInstrumentation().isOk());
}

TEST_F(ArgumentsTest, CastFromBaseKeepsTheProxy) {
    sp<IBase> base = mProxy;
    sp<IZylvndhal> cast = IZylvndhal::castFrom(base);
    // Compares pointers: the cast has to hand back the same proxy object, not a second one for the
    // same service.
    ASSERT_EQ(cast, mProxy);
}

// Texts keep every stored byte, zero bytes included, both ways.
TEST_F(ArgumentsTest, EveryMethodCarriesItsArgumentsAndResult) {
    // The third text needs its explicit length of 8: built from the bare literal it would stop at
    // the first zero byte and be just "/a". The last one is large enough to show that long texts
    // are not cut.
    const std::string texts[] = {
            "",
            "/shared/1503/x.bin",
            std::string("/a\0b/..\0", 8),
            std::string(100000, 'p'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes");
        const std::string other = text + "#";

        // The expected result depends on both arguments, so it shows that each arrived: the
        // 18-byte path gives 37 with true and 36 with false.
        EXPECT_EQ(mProxy->update_vendor_dropbox(text, true), int32_t(2 * text.size() + 1));
        EXPECT_EQ(lastCall(), "update_vendor_dropbox " + describe(text) + " true");
        EXPECT_EQ(mProxy->update_vendor_dropbox(text, false), int32_t(2 * text.size()));

        // The negative number checks that the sign survives in both directions.
        EXPECT_EQ(mProxy->update_property(text, -7), -7);
        EXPECT_EQ(lastCall(), "update_property " + describe(text) + " -7");

        EXPECT_EQ(mProxy->request_read(text, 5), true);
        EXPECT_EQ(mProxy->request_read(text, 0), false);
        EXPECT_EQ(lastCall(), "request_read " + describe(text) + " 0");

        // The two lengths have different weights, so swapped arguments would show: 18 and 19 bytes
        // give 18019. The longest text gives 100100001, which still fits an int32_t.
        EXPECT_EQ(mProxy->set_vnd_data(text, other), int32_t(1000 * text.size() + other.size()));
        EXPECT_EQ(lastCall(), "set_vnd_data " + describe(text) + " " + describe(other));

        int calls = 0;
        int32_t len = 0;
        std::string data;
        // The "echo" prefix asks the service to send the key back, so even the empty text gives a
        // key of 4 bytes. The other test uses keys such as "twice" and "none" for different
        // answers. The callback copies what it gets into locals, and calls shows that it ran
        // exactly once.
        Return<void> got =
                mProxy->get_vnd_data("echo" + text, [&](int32_t l, const hidl_string& d) {
                    ++calls;
                    len = l;
                    data = d;
                });
        ASSERT_TRUE(got.isOk()) << got.description();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(len, int32_t(text.size() + 4));
        EXPECT_EQ(data, "echo" + text);
    }
}

// Builds the line that lastCall() should give after a write. The fingerprint stands for the
// contents, so a mismatch does not print megabytes. The length comes last, which lets a test
// replace it by cutting at the last space.
std::string writeCall(const std::string& path, const hidl_vec<uint8_t>& data, uint32_t length) {
    return "write_data_to_vendor_dropbox " + describe(path) + " " + std::to_string(data.size()) +
           " " + std::to_string(fingerprint(data)) + " " + std::to_string(length);
}

TEST_F(ArgumentsTest, ByteVectorsArriveByteForByte) {
    // Either side of the longest vector that is streamed: above it the bytes come in a memfd.
    constexpr size_t kStreamed = wire::kMaxStreamedVectorBytes;
    // Besides the streaming boundary, the sizes cover an empty vector, a single byte, one byte
    // past 4096 and a length just over 1 MiB that is no multiple of 4.
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{4097}, kStreamed, kStreamed + 1, (size_t{1} << 20) + 3}) {
        SCOPED_TRACE("vector of " + std::to_string(size) + " bytes");
        hidl_vec<uint8_t> data(size);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte
        // 256 is 1. Blocks that arrive shifted or swapped therefore change the contents.
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 251);
        const auto length = static_cast<uint32_t>(size);
        EXPECT_EQ(mProxy->write_data_to_vendor_dropbox("/v", data, length), true);
        EXPECT_EQ(lastCall(), writeCall("/v", data, length));
    }
}

TEST_F(ArgumentsTest, ByteVectorsTravelUpTo64MiB) {
    constexpr size_t kLimit = 64u << 20;
    hidl_vec<uint8_t> data(kLimit);
    // Adds one more for each 4096 bytes, so neighbouring blocks differ: byte 0 is 0 and byte 4096
    // is 1.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 4096);

    EXPECT_EQ(mProxy->write_data_to_vendor_dropbox("/big", data, kLimit), true);
    const std::string last = lastCall();
    EXPECT_EQ(last, writeCall("/big", data, kLimit));
    // The length travels as given, even when it disagrees with the vector.
    EXPECT_EQ(mProxy->write_data_to_vendor_dropbox("/big", data, 3), false);
    // Only the last field changes, from 67108864 to 3, so the fingerprint of 64 MiB need not be
    // worked out again.
    EXPECT_EQ(lastCall(), last.substr(0, last.rfind(' ')) + " 3");

    // One byte more is refused before it is sent; the service stays usable.
    hidl_vec<uint8_t> tooBig(kLimit + 1);
    Return<bool> refused = mProxy->write_data_to_vendor_dropbox("/big", tooBig, kLimit + 1);
    ASSERT_FALSE(refused.isOk());
    EXPECT_NE(refused.description().find("exceeds the limit"), std::string::npos)
            << refused.description();
    // A refusal for size must not look like a lost connection, which a caller would answer by
    // fetching the service anew.
    EXPECT_FALSE(refused.isDeadObject());
    // The last recorded call is still the one with length 3, so the refused write never reached
    // the service's method.
    EXPECT_EQ(lastCall(), last.substr(0, last.rfind(' ')) + " 3");
}

TEST_F(ArgumentsTest, GetVndDataAnswersOnceOrFails) {
    int calls = 0;
    std::string data;
    auto count = [&](int32_t, const hidl_string& d) {
        ++calls;
        data = d;
    };
    // A second answer of the service is dropped; the client sees the first.
    ASSERT_TRUE(mProxy->get_vnd_data("twice", count).isOk());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(data, "first");

    // No answer at all is a failed call, not a made-up one.
    calls = 0;
    Return<void> none = mProxy->get_vnd_data("none", count);
    EXPECT_FALSE(none.isOk());
    // The call failed but the connection did not, which the ping below confirms on the same proxy.
    EXPECT_FALSE(none.isDeadObject());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(mProxy->ping().isOk());

    // A large answer arrives whole.
    EXPECT_EQ(query(mProxy, "big:5000000"), std::string(5000000, 'x'));
}

// Makes a file of fixed size to stand as queue memory. MFD_ALLOW_SEALING is needed for F_ADD_SEALS
// to work, and ftruncate has to come first, because the seals forbid any later change of size.
android::base::unique_fd sealedMemfd(size_t size) {
    android::base::unique_fd fd(memfd_create("queue", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    EXPECT_GE(fd.get(), 0);
    EXPECT_EQ(ftruncate(fd.get(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
    return fd;
}

// The service gets its own copies of the queue's fds: same file, own numbers.
TEST_F(ArgumentsTest, QueueDescriptorFdsTravelAsCopies) {
    android::base::unique_fd memory = sealedMemfd(4096);
    struct stat st;
    // The inode is read while memory still owns the fd; it is what later identifies the file
    // behind the service's own fd number.
    ASSERT_EQ(fstat(memory.get(), &st), 0);
    // One fd and one int: data[0] holds the fd and data[1] the int, since the fds come first in a
    // native handle.
    native_handle_t* handle = native_handle_create(1, 1);
    // release() gives the fd up to the handle; otherwise memory would close it at the end of the
    // test as well.
    handle->data[0] = memory.release();
    handle->data[1] = 77;
    // A queue of 1000 one-byte items. Its two 8-byte counters lie at offsets 0 and 8 and the data
    // at 16, so it ends at 1016, within the 4096 bytes of the file. These are the three g= entries
    // expected below.
    MQDescriptorSync<uint8_t> descriptor(1000, handle, 1);

    ASSERT_EQ(mProxy->configure(descriptor), true);
    EXPECT_EQ(
            lastCall(),
            "configure grantors=3 quantum=1 flags=1 fds=1 ints=1 ino=" + std::to_string(st.st_ino) +
                    " size=4096 seals=" + std::to_string(F_SEAL_SHRINK | F_SEAL_GROW) +
                    " int=77 g=0/0/8 g=0/8/8 g=0/16/1000");
    // The client's own fd is untouched by the call.
    EXPECT_GE(fcntl(handle->data[0], F_GETFD), 0);

    // A default descriptor has no grantors and no handle, and the service answers false. The call
    // itself still succeeds, and flags=1 is there because it comes from the descriptor's type.
    MQDescriptorSync<uint8_t> empty;
    EXPECT_EQ(mProxy->configure(empty), false);
    EXPECT_EQ(lastCall(), "configure grantors=0 quantum=0 flags=1 handle=none");
}

}  // namespace
}  // namespace zyltest
