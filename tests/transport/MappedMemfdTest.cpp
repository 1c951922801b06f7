// The receiver's mapping of a long byte vector's memfd: the memfd is looked
// at for holes once per new mapping, not again for each call that reuses it.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/transport/OutOfLineBytes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace zyltest {
namespace {

using ::android::base::unique_fd;
using ::android::hardware::details::MappedMemfd;

constexpr size_t kBytes = 256 << 10;

// A memfd as a sender makes it: written whole, then sealed.
unique_fd sealedMemfd() {
    unique_fd memory(memfd_create("vector", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    const std::vector<char> bytes(kBytes, 'v');
    EXPECT_EQ(write(memory.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
    EXPECT_EQ(fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
    return memory;
}

// The hole check seeks: where the offset stands tells whether it ran.
off_t offsetAfterMap(MappedMemfd& mapping, const unique_fd& memory, size_t length) {
    EXPECT_EQ(lseek(memory.get(), 0, SEEK_SET), 0);
    std::string why;
    EXPECT_TRUE(mapping.map(memory, length, &why)) << why;
    return lseek(memory.get(), 0, SEEK_CUR);
}

TEST(MappedMemfdTest, LooksForHolesOncePerNewMapping) {
    unique_fd first = sealedMemfd();
    unique_fd second = sealedMemfd();
    MappedMemfd mapping;
    EXPECT_EQ(offsetAfterMap(mapping, first, kBytes), off_t{kBytes}) << "a new mapping";
    EXPECT_EQ(offsetAfterMap(mapping, first, kBytes), 0) << "the kept mapping";
    EXPECT_EQ(offsetAfterMap(mapping, first, kBytes / 2), 0) << "the kept mapping, shorter";
    EXPECT_EQ(offsetAfterMap(mapping, second, kBytes), off_t{kBytes}) << "another memfd";
}

}  // namespace
}  // namespace zyltest
