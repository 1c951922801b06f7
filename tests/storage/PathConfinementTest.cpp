// validate_path: the one rule that turns a caller's path into a confined path.
#include <gtest/gtest.h>

#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;

// Hands caller paths to validate_path and compares the answer byte for byte. An accepted path
// comes back as /data/vendor/pomu plus the path unchanged, so doubled slashes and "/./" stay. The
// table shows refusal, an empty answer, for a path without a leading slash and for one with two
// dots in a row anywhere, even in "/a..b".
struct Confinement {
    std::string path;
    std::string confined;  // empty: refused
};

// Prints the size too, because a NUL byte inside a path is hard to see in the text.
void PrintTo(const Confinement& c, std::ostream* out) {
    *out << "path \"" << c.path << "\" (" << c.path.size() << " bytes)";
}

class PathConfinementTest : public ::testing::TestWithParam<Confinement> {};

TEST_P(PathConfinementTest, ConfinesOrRefuses) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    std::string confined = service->validate_path(GetParam().path);
    EXPECT_EQ(confined, GetParam().confined);
}

using namespace std::string_literals;

// The s suffix keeps bytes after an embedded NUL; as a plain literal, "/a\0/.." would arrive as
// "/a" and be accepted.
INSTANTIATE_TEST_SUITE_P(Paths, PathConfinementTest,
                         ::testing::Values(Confinement{"", ""}, Confinement{"shared/x", ""},
                                           Confinement{"/a/../b", ""}, Confinement{"/..", ""},
                                           Confinement{"/a..b", ""}, Confinement{"/x/...", ""},
                                           Confinement{"..", ""}, Confinement{"/a\0/.."s, ""},
                                           Confinement{"/a.b/./c", "/data/vendor/pomu/a.b/./c"},
                                           Confinement{"/", "/data/vendor/pomu/"},
                                           Confinement{"/shared/1503/x.bin",
                                                       "/data/vendor/pomu/shared/1503/x.bin"},
                                           Confinement{"//a//b/", "/data/vendor/pomu//a//b/"},
                                           Confinement{"/a\0b"s, "/data/vendor/pomu/a\0b"s},
                                           Confinement{"/.", "/data/vendor/pomu/."}),
                         [](const ::testing::TestParamInfo<Confinement>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST(PathConfinementLengthTest, NoLengthLimit) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    // 10001 bytes, more than Linux's PATH_MAX of 4096.
    std::string path = "/" + std::string(10000, 'a');
    std::string confined = service->validate_path(path);
    EXPECT_EQ(confined, "/data/vendor/pomu" + path);
}

}  // namespace
