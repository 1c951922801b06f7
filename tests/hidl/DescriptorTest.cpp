// MQDescriptor owns its handle: copies duplicate the fds, destruction closes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/MQDescriptor.h>
#include <unistd.h>

namespace {

using ::android::hardware::GrantorDescriptor;
using ::android::hardware::MQDescriptorSync;

// The handle has one fd and no ints, so data[0] is that fd. Whoever receives it owns both; the
// tests pass it straight to a descriptor.
native_handle_t* handleWithNull() {
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return handle;
}

// F_GETFD only reads the descriptor's flags, and it fails with -1 when the number is not an open
// fd.
bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

TEST(DescriptorTest, DefaultIsEmpty) {
    MQDescriptorSync<uint8_t> empty;
    EXPECT_FALSE(empty.isHandleValid());
    EXPECT_EQ(empty.countGrantors(), 0u);
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST(DescriptorTest, CopyDuplicatesAndDestructionCloses) {
    // Kept outside the block because the descriptors no longer exist when the numbers are tested.
    int originalFd = -1;
    int copiedFd = -1;
    {
        // The last two values place each part: 0 + 8 = 8, 8 + 8 = 16, so the third starts at 16
        // and its 64 bytes are what getSize() reports.
        std::vector<GrantorDescriptor> grantors = {{0, 0, 0, 8}, {0, 0, 8, 8}, {0, 0, 16, 64}};
        MQDescriptorSync<uint8_t> original(grantors, handleWithNull(), 1);
        originalFd = original.handle()->data[0];
        MQDescriptorSync<uint8_t> copy(original);
        copiedFd = copy.handle()->data[0];
        EXPECT_NE(originalFd, copiedFd);
        EXPECT_EQ(copy.getSize(), 64u);
        EXPECT_EQ(copy.getQuantum(), 1u);
        EXPECT_EQ(copy.countGrantors(), 3u);
    }
    EXPECT_FALSE(isOpen(originalFd));
    EXPECT_FALSE(isOpen(copiedFd));
}

TEST(DescriptorTest, LayoutConstructorPlacesCountersBeforeTheRing) {
    MQDescriptorSync<uint8_t> desc(4096, handleWithNull(), 1);
    ASSERT_EQ(desc.countGrantors(), 3u);
    EXPECT_EQ(desc.grantors()[0].offset, 0u);
    EXPECT_EQ(desc.grantors()[1].offset, 8u);
    EXPECT_EQ(desc.grantors()[2].offset, 16u);
    EXPECT_EQ(desc.getSize(), 4096u);
    // Two 8-byte counters come before the ring: 16 + 4096 = 4112 bytes.
    EXPECT_EQ(MQDescriptorSync<uint8_t>::memorySize(4096, false), 16u + 4096u);
}

}  // namespace
