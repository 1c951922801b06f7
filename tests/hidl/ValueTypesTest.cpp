// The transport's value types keep what interface code relies on.
#include <android/hidl/base/1.0/types.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/HidlSupport.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using ::android::hardware::hidl_array;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using namespace std::string_literals;

TEST(HidlStringTest, KeepsItsStoredLengthWithEmbeddedZeros) {
    // The s suffix keeps the bytes after the zero, five in total; a plain literal would end at
    // "ab".
    const std::string withZero = "ab\0cd"s;
    hidl_string fromStd(withZero);
    hidl_string fromPointerAndLength(withZero.data(), withZero.size());
    // The third element is a copy of a hidl_string, so copying must carry the stored length too.
    for (const hidl_string& s : {fromStd, fromPointerAndLength, hidl_string(fromStd)}) {
        EXPECT_EQ(s.size(), 5u);
        EXPECT_EQ(std::string(s), withZero);
        // A C string comparison stops at the first zero, though the two bytes after it are still
        // stored.
        EXPECT_STREQ(s.c_str(), "ab");
        EXPECT_FALSE(s.empty());
    }
    // Equality has to use the stored lengths, 5 against 2; up to the first zero both read "ab".
    EXPECT_NE(fromStd, hidl_string("ab"));
}

TEST(HidlStringTest, BuildsFromZeroTerminatedText) {
    hidl_string s("text");
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(s, "text");
    EXPECT_TRUE(hidl_string().empty());
    // The cast selects the constructor from const char*; a null pointer there gives an empty
    // string.
    EXPECT_TRUE(hidl_string(static_cast<const char*>(nullptr)).empty());
}

TEST(HidlVecTest, BuildsFromListsAndVectorsAndResizes) {
    hidl_vec<uint8_t> fromList = {1, 2, 3};
    hidl_vec<uint8_t> fromVector(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(fromList, fromVector);
    EXPECT_EQ(fromList.size(), 3u);
    EXPECT_EQ(fromList.data()[2], 3);

    // Growing keeps the three old elements and the two new ones read as zero; shrinking then keeps
    // only the front.
    fromList.resize(5);
    EXPECT_EQ(std::vector<uint8_t>(fromList), (std::vector<uint8_t>{1, 2, 3, 0, 0}));
    fromList.resize(1);
    EXPECT_EQ(std::vector<uint8_t>(fromList), (std::vector<uint8_t>{1}));
    fromList[0] = 9;
    EXPECT_EQ(fromList[0], 9);

    hidl_vec<uint8_t> moved(std::move(fromVector));
    EXPECT_EQ(moved.size(), 3u);
    EXPECT_EQ(hidl_vec<uint8_t>().data(), nullptr);
}

TEST(HidlVecTest, SetToExternalRefersToOrTakesTheBuffer) {
    // Not owned: the vector is a view of the buffer, and a copy of it owns its own elements.
    uint8_t outside[] = {4, 5, 6};
    hidl_vec<uint8_t> view;
    // Without a third argument the buffer is not owned, which suits an array on the stack.
    view.setToExternal(outside, 3);
    EXPECT_EQ(view.data(), outside);
    hidl_vec<uint8_t> copy = view;
    // Changing the array after the copy shows who reads it: the view sees 0, the copy still has 4.
    outside[0] = 0;
    EXPECT_EQ(std::vector<uint8_t>(view), (std::vector<uint8_t>{0, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(copy), (std::vector<uint8_t>{4, 5, 6}));
    // Four elements do not fit the view's three, so resizing moves it to storage of its own: 0, 5,
    // 6 are carried over and a zero is added.
    view.resize(4);
    EXPECT_NE(view.data(), outside);
    EXPECT_EQ(std::vector<uint8_t>(view), (std::vector<uint8_t>{0, 5, 6, 0}));

    // Owned: the vector is the buffer, and frees it (ASan sees a leak or a double free).
    auto* buffer = new uint8_t[2]{7, 8};
    hidl_vec<uint8_t> owner;
    // The buffer comes from new[] because the vector releases it as an array once it owns it.
    owner.setToExternal(buffer, 2, /*shouldOwn=*/true);
    EXPECT_EQ(owner.data(), buffer);
    EXPECT_EQ(std::vector<uint8_t>(owner), (std::vector<uint8_t>{7, 8}));
    // The pointer itself changes hands, so just one of the two vectors frees it.
    hidl_vec<uint8_t> moved(std::move(owner));
    EXPECT_EQ(moved.data(), buffer);
    // Viewing other memory frees what it owned.
    moved.setToExternal(outside, 1);
    EXPECT_EQ(std::vector<uint8_t>(moved), (std::vector<uint8_t>{0}));
}

TEST(HidlVecTest, HoldsStringsAndBooleans) {
    hidl_vec<hidl_string> names = {"a", "b"};
    hidl_vec<hidl_string> copy = names;
    // Changing the source after the copy shows that the strings were copied as well, not shared.
    names[0] = "changed";
    EXPECT_EQ(copy[0], "a");
    hidl_vec<bool> flags(2);
    flags[1] = true;
    // Each flag is a bool of its own behind data(), unlike the packed std::vector<bool>; the
    // untouched one starts false.
    EXPECT_FALSE(flags.data()[0]);
    EXPECT_TRUE(flags.data()[1]);
}

TEST(HidlArrayTest, CopiesItsElements) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    hidl_array<uint8_t, 4> array(bytes);
    EXPECT_EQ(array.size(), 4u);
    EXPECT_EQ(array[3], 4);
    EXPECT_EQ(array, (hidl_array<uint8_t, 4>(bytes)));
}

TEST(HidlHandleTest, CopiesDuplicateTheFdsAndOwnersCloseThem) {
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Checked before a handle owns the fd, since the fd comparisons below need a real one.
    ASSERT_GE(handle->data[0], 0);
    int copiedFd = -1;
    {
        hidl_handle owner;
        // From here owner closes the fd and frees the handle, so handle must not be read after the
        // block.
        owner.setTo(handle, /*shouldOwn=*/true);
        hidl_handle copy(owner);
        ASSERT_NE(copy.getNativeHandle(), nullptr);
        copiedFd = copy->data[0];
        EXPECT_NE(copiedFd, handle->data[0]);
        EXPECT_GE(fcntl(copiedFd, F_GETFD), 0);
    }
    // The saved number is used because copy is gone; F_GETFD fails once its duplicate was closed.
    EXPECT_EQ(fcntl(copiedFd, F_GETFD), -1) << "the copy's fd stayed open";
}

TEST(ToStringTest, GeneratedTypesPrintTheirFields) {
    using ::android::hardware::toString;
    ::android::hidl::base::V1_0::DebugInfo info = {};
    info.pid = -7;
    // The largest 64-bit value: printed as signed it would read -1, while pid above must keep its
    // sign.
    info.ptr = 18446744073709551615u;
    EXPECT_EQ(toString(info), "{.pid = -7, .ptr = 18446744073709551615}");
    // Bytes print as numbers, not as characters.
    EXPECT_EQ(toString(hidl_vec<uint8_t>{0, 255}), "[0, 255]");
    EXPECT_EQ(toString(true), "true");
    EXPECT_EQ(toString(hidl_string("a")), "\"a\"");
}

}  // namespace
