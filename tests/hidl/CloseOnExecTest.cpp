// Copies of handles and queue descriptors hold fds of their own; those must
// stay close-on-exec like the originals, or they leak into every program the
// process starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>
#include <hidl/MQDescriptor.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ::android::hardware::GrantorDescriptor;
using ::android::hardware::hidl_handle;
using ::android::hardware::MQDescriptorSync;

// Two close-on-exec fds and two ints, as a sender would hand them over.
native_handle_t* twoFdsTwoInts() {
    native_handle_t* handle = native_handle_create(2, 2);
    handle->data[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    handle->data[1] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    handle->data[2] = 7;
    handle->data[3] = -3;
    return handle;
}

using Inspect = std::function<void(const native_handle_t* original, const native_handle_t* copy)>;

struct CopyCase {
    std::string name;
    // Copies a handle it owns in its own way and shows both to inspect.
    std::function<void(native_handle_t* owned, const Inspect& inspect)> copy;
};

// gtest names a case by it rather than by its bytes.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<GrantorDescriptor> kGrantors = {{0, 0, 0, 8}, {0, 0, 8, 8}, {0, 0, 16, 64}};

const CopyCase kCases[] = {
        {"HandleCopyConstructed",
         [](native_handle_t* owned, const Inspect& inspect) {
             hidl_handle original;
             original.setTo(owned, /*shouldOwn=*/true);
             hidl_handle copy(original);
             inspect(original, copy);
         }},
        {"HandleCopyAssigned",
         [](native_handle_t* owned, const Inspect& inspect) {
             hidl_handle original;
             original.setTo(owned, /*shouldOwn=*/true);
             hidl_handle copy;
             copy = original;
             inspect(original, copy);
         }},
        {"DescriptorCopyConstructed",
         [](native_handle_t* owned, const Inspect& inspect) {
             MQDescriptorSync<uint8_t> original(kGrantors, owned, 1);
             MQDescriptorSync<uint8_t> copy(original);
             inspect(original.handle(), copy.handle());
         }},
        {"DescriptorCopyAssigned",
         [](native_handle_t* owned, const Inspect& inspect) {
             MQDescriptorSync<uint8_t> original(kGrantors, owned, 1);
             MQDescriptorSync<uint8_t> copy;
             copy = original;
             inspect(original.handle(), copy.handle());
         }},
};

class CloseOnExecTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CloseOnExecTest, CopiesHaveNewCloseOnExecFdsAndTheSameInts) {
    GetParam().copy(twoFdsTwoInts(), [](const native_handle_t* original,
                                        const native_handle_t* copy) {
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->numFds, 2);
        ASSERT_EQ(copy->numInts, 2);
        for (int i = 0; i < copy->numFds; ++i) {
            EXPECT_NE(copy->data[i], original->data[i]) << "fd " << i << " is not a copy";
            const int flags = fcntl(copy->data[i], F_GETFD);
            ASSERT_GE(flags, 0) << "fd " << i << " is not open";
            EXPECT_TRUE(flags & FD_CLOEXEC) << "fd " << i << " would leak into exec'd children";
        }
        EXPECT_EQ(copy->data[2], 7);
        EXPECT_EQ(copy->data[3], -3);
    });
}

INSTANTIATE_TEST_SUITE_P(Copies, CloseOnExecTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
