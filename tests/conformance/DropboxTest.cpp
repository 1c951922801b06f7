// Directories, byte-vector files and property files, as their answers show
// through the transport, and as the files show where this process shares
// the service's dropbox.
#include <numeric>
#include <vector>

#include "ZylvndhalHidlTest.h"

namespace zylconformance {
namespace {

struct DirectoryCase {
    const char* what;
    std::string path;  // as the service takes it
    bool create;
    int32_t answer;
};

void checkDirectoryCases(const sp<IZylvndhal>& service, const std::vector<DirectoryCase>& cases) {
    for (const DirectoryCase& c : cases) {
        SCOPED_TRACE(c.what);
        Return<int32_t> ret = service->update_vendor_dropbox(c.path, c.create);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(static_cast<int32_t>(ret), c.answer) << c.path;
    }
}

TEST_P(DropboxHidlTest, DirectoriesAreMadeOnceTheirParentExists) {
    const std::vector<DirectoryCase> steps = {
            {"a new directory", path("sub"), true, 0},
            {"an existing directory", path("sub"), true, 0},
            {"a missing parent", path("missing/child"), true, -1},
            {"below the new directory", path("sub/deeper"), true, 0},
    };
    ASSERT_NO_FATAL_FAILURE(checkDirectoryCases(mService, steps));
    if (sharesFiles()) {
        // Made with mode 0770, less the service's umask: nothing for others.
        const std::optional<mode_t> mode = localDirectoryMode(path("sub/deeper"));
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(*mode & ~mode_t{0770}, 0u) << std::oct << *mode;
    }
}

TEST_P(DropboxHidlTest, PathsOutsideTheRootAreRefused) {
    for (bool create : {true, false}) {
        SCOPED_TRACE(create ? "create" : "remove");
        const std::vector<DirectoryCase> refusals = {
                {"an empty path", "", create, -1},
                {"no leading separator", mDir.substr(1) + "/rel", create, -1},
                {"a parent step", path("../escape"), create, -1},
                {"two dots inside a name", path("a..b"), create, -1},
        };
        ASSERT_NO_FATAL_FAILURE(checkDirectoryCases(mService, refusals));
    }
    if (sharesFiles()) {
        EXPECT_FALSE(localDirectory(path("a..b")));
    }
}

TEST_P(DropboxHidlTest, RemovingATreeTakesEverythingBelowIt) {
    const std::vector<uint8_t> bytes = {1, 2, 3};
    const std::vector<DirectoryCase> made = {
            {"tree", path("tree"), true, 0},
            {"tree/a", path("tree/a"), true, 0},
            {"tree/a/b", path("tree/a/b"), true, 0},
    };
    ASSERT_NO_FATAL_FAILURE(checkDirectoryCases(mService, made));
    for (const char* name : {"tree/f", "tree/a/f", "tree/a/b/f"}) {
        Return<bool> written = mService->write_data_to_vendor_dropbox(path(name), bytes, 3);
        ASSERT_TRUE(written.isOk()) << written.description();
        ASSERT_TRUE(static_cast<bool>(written)) << name;
    }
    const std::vector<DirectoryCase> removals = {
            {"the tree", path("tree"), false, 0},
            {"a tree that is gone", path("tree"), false, 0},
            {"a path that never existed", path("never"), false, 0},
            // The parent went with the tree, so nothing can be made below it.
            {"below the removed tree", path("tree/a"), true, -1},
    };
    ASSERT_NO_FATAL_FAILURE(checkDirectoryCases(mService, removals));
    Return<bool> below = mService->write_data_to_vendor_dropbox(path("tree/a/f"), bytes, 3);
    ASSERT_TRUE(below.isOk()) << below.description();
    EXPECT_FALSE(static_cast<bool>(below));
    if (sharesFiles()) {
        EXPECT_FALSE(localFile(path("tree/f")).has_value());
    }
}

struct WriteCase {
    const char* what;
    std::string path;
    std::vector<uint8_t> data;
    uint32_t length;
    bool answer;
};

TEST_P(DropboxHidlTest, ByteVectorsAreStoredWhole) {
    std::vector<uint8_t> large(1 << 20);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i % 251);
    const std::vector<uint8_t> withZeros = {'a', 0, 'b', 0, 0, 'c'};
    const std::vector<WriteCase> cases = {
            {"a small file", path("small.bin"), {'h', 'i', '\n'}, 3, true},
            {"zero bytes inside", path("zeros.bin"), withZeros, 6, true},
            {"1 MiB", path("large.bin"), large, static_cast<uint32_t>(large.size()), true},
            {"a replaced file", path("small.bin"), {'x'}, 1, true},
            {"length above the vector's", path("long.bin"), {1, 2, 3, 4}, 5, false},
            {"length below the vector's", path("short.bin"), {1, 2, 3, 4}, 3, false},
            {"nothing to write", path("empty.bin"), {}, 0, false},
            {"a missing parent", path("missing/x.bin"), {1}, 1, false},
            {"a refused path", path("../x.bin"), {1}, 1, false},
            {"an empty path", "", {1}, 1, false},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Return<bool> ret = mService->write_data_to_vendor_dropbox(c.path, c.data, c.length);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(static_cast<bool>(ret), c.answer);
    }
    if (!sharesFiles()) return;
    EXPECT_EQ(localFile(path("small.bin")), "x");
    EXPECT_EQ(localFile(path("zeros.bin")), std::string(withZeros.begin(), withZeros.end()));
    EXPECT_EQ(localFile(path("large.bin")), std::string(large.begin(), large.end()));
    for (const char* refused : {"long.bin", "short.bin", "empty.bin"}) {
        EXPECT_FALSE(localFile(path(refused)).has_value()) << refused;
    }
}

struct PropertyCase {
    std::string path;
    int32_t prop;
    int32_t answer;
};

TEST_P(DropboxHidlTest, PropertiesAreOneCharacter) {
    const std::vector<PropertyCase> cases = {
            {path("seven"), 7, 0},
            {path("zero"), 0, 0},
            {path("nine"), 9, 0},
            {path("seven"), 3, 0},  // replaces the 7
            // One character cannot hold these: refused, not cut to a digit.
            {path("forty-two"), 42, -1},
            {path("ten"), 10, -1},
            {path("negative"), -1, -1},
            {path("missing/prop"), 1, -1},
            {path("../prop"), 1, -1},
            {"", 1, -1},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.path + " = " + std::to_string(c.prop));
        Return<int32_t> ret = mService->update_property(c.path, c.prop);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        EXPECT_EQ(static_cast<int32_t>(ret), c.answer);
    }
    if (!sharesFiles()) return;
    EXPECT_EQ(localFile(path("seven")), "3");
    EXPECT_EQ(localFile(path("zero")), "0");
    EXPECT_EQ(localFile(path("nine")), "9");
    for (const char* refused : {"forty-two", "ten", "negative"}) {
        EXPECT_FALSE(localFile(path(refused)).has_value()) << refused;
    }
}

}  // namespace
}  // namespace zylconformance
