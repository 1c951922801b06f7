// The generated interface as the transport relies on it: vtable slots,
// descriptor, interface chain and the frozen hash chain.
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_array;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hidl::base::V1_0::IBase;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::HIDL_FETCH_IZylvndhal;

// Itanium C++ ABI: a pointer to a virtual member function holds 1 plus the
// byte offset of its vtable slot.
template <typename MemberFn>
size_t slotOf(MemberFn fn) {
    // Such a pointer is two words: the function part, then an adjustment of the object pointer.
    // Only the first is used, which fits ABIs like x86-64's that mark a virtual function there.
    // With 8-byte pointers slot 3 is stored as 25, and (25 - 1) / 8 gives 3 again.
    static_assert(sizeof(fn) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    std::memcpy(raw, &fn, sizeof(raw));
    return (raw[0] - 1) / sizeof(void*);
}

// Code compiled against the interface calls a method by its slot number, so a method inserted or
// moved shifts the ones after it and breaks callers built earlier. A failure here means that the
// binary layout changed, even if everything still compiles.
TEST(InterfaceTest, VtableSlotsFollowTheInterfaceOrder) {
    // Slots 11 and 12 are the two destructor entries.
    EXPECT_EQ(slotOf(&IZylvndhal::isRemote), 0u);
    EXPECT_EQ(slotOf(&IZylvndhal::interfaceChain), 1u);
    EXPECT_EQ(slotOf(&IZylvndhal::debug), 2u);
    EXPECT_EQ(slotOf(&IZylvndhal::interfaceDescriptor), 3u);
    EXPECT_EQ(slotOf(&IZylvndhal::getHashChain), 4u);
    EXPECT_EQ(slotOf(&IZylvndhal::setHALInstrumentation), 5u);
    EXPECT_EQ(slotOf(&IZylvndhal::linkToDeath), 6u);
    EXPECT_EQ(slotOf(&IZylvndhal::ping), 7u);
    EXPECT_EQ(slotOf(&IZylvndhal::getDebugInfo), 8u);
    EXPECT_EQ(slotOf(&IZylvndhal::notifySyspropsChanged), 9u);
    EXPECT_EQ(slotOf(&IZylvndhal::unlinkToDeath), 10u);
    // The interface's own methods start after the destructor entries, in the order of their
    // declaration.
    EXPECT_EQ(slotOf(&IZylvndhal::update_vendor_dropbox), 13u);
    EXPECT_EQ(slotOf(&IZylvndhal::write_data_to_vendor_dropbox), 14u);
    EXPECT_EQ(slotOf(&IZylvndhal::configure), 15u);
    EXPECT_EQ(slotOf(&IZylvndhal::request_read), 16u);
    EXPECT_EQ(slotOf(&IZylvndhal::update_property), 17u);
    EXPECT_EQ(slotOf(&IZylvndhal::get_vnd_data), 18u);
    EXPECT_EQ(slotOf(&IZylvndhal::set_vnd_data), 19u);
}

// The frozen hashes of current.txt, by fully qualified name.
std::string frozenHash(const std::string& currentTxt, const std::string& fqname) {
    std::ifstream in(currentTxt);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hash, name;
        // A line with fewer than two fields is passed over, and the first line whose second field
        // is the whole name wins.
        if (fields >> hash >> name && name == fqname) return hash;
    }
    return "";
}

// Two lowercase digits for each byte, high half first: 0xa7 becomes "a7". The result is compared
// as text with current.txt, so case and order matter.
std::string hex(const hidl_array<uint8_t, 32>& hash) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < hash.size(); ++i) {
        text += kDigits[hash[i] >> 4];
        text += kDigits[hash[i] & 0xf];
    }
    return text;
}

class InterfaceObjectTest : public ::testing::Test {
  protected:
    // The factory returns a raw pointer, and this sp takes the first reference; each test gets its
    // own object, which goes when the fixture does.
    sp<IZylvndhal> mService = HIDL_FETCH_IZylvndhal("default");
};

TEST_F(InterfaceObjectTest, DescribesItselfAsTheZylvndhalInterface) {
    EXPECT_FALSE(mService->isRemote());
    EXPECT_STREQ(IZylvndhal::descriptor, "vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal");

    // The results arrive in a callback that runs before the call returns. They are copied out
    // there, because the callback's arguments need not outlive it.
    hidl_string descriptor;
    ASSERT_TRUE(
            mService->interfaceDescriptor([&](const hidl_string& d) { descriptor = d; }).isOk());
    EXPECT_EQ(descriptor, IZylvndhal::descriptor);

    std::vector<std::string> chain;
    ASSERT_TRUE(mService->interfaceChain([&](const hidl_vec<hidl_string>& c) {
                            for (const auto& name : c) chain.push_back(name);
                        })
                        .isOk());
    // The most derived interface comes first and the common base last.
    EXPECT_EQ(chain, (std::vector<std::string>{"vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal",
                                               "android.hidl.base@1.0::IBase"}));
}

TEST_F(InterfaceObjectTest, HashChainReportsTheFrozenHash) {
    std::vector<std::string> hashes;
    ASSERT_TRUE(mService->getHashChain([&](const hidl_vec<hidl_array<uint8_t, 32>>& chain) {
                            for (const auto& hash : chain) hashes.push_back(hex(hash));
                        })
                        .isOk());
    // One hash for each interface in the chain, in the same order, so index 0 is this interface
    // and index 1 its base.
    ASSERT_EQ(hashes.size(), 2u);
    std::string frozen =
            frozenHash(ZYL_INTERFACE_CURRENT, "vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal");
    // 32 bytes make 64 digits. Any other length means that no hash was read, and the failure then
    // names the file instead of showing a puzzling mismatch.
    ASSERT_EQ(frozen.size(), 64u) << "no hash in " << ZYL_INTERFACE_CURRENT;
    EXPECT_EQ(hashes[0], frozen);
}

TEST_F(InterfaceObjectTest, BaseMethodsAnswerLocally) {
    EXPECT_TRUE(mService->ping().isOk());
    int32_t pid = 0;
    ASSERT_TRUE(mService->getDebugInfo([&](const auto& info) { pid = info.pid; }).isOk());
    // The object lives in this process, so it must report our own pid; a callback that was not
    // called would leave 0.
    EXPECT_EQ(pid, getpid());
    EXPECT_TRUE(mService->setHALInstrumentation().isOk());
    EXPECT_TRUE(mService->notifySyspropsChanged().isOk());
}

TEST_F(InterfaceObjectTest, CastsFromItsBaseAndNotFromNull) {
    sp<IBase> base = mService;
    sp<IZylvndhal> cast = IZylvndhal::castFrom(base);
    // For a local object the cast must hand back the same object, not a wrapper around it.
    EXPECT_EQ(cast.get(), mService.get());
    EXPECT_EQ(static_cast<sp<IZylvndhal>>(IZylvndhal::castFrom(sp<IBase>())), nullptr);
}

}  // namespace
