// What a power cut keeps of a logged sequence of calls.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CallLog.h"
#include "DurableModel.h"

namespace {

using forgetfs::DurableModel;
using forgetfs::LoggedCall;

// path below the cut -> file content, or "<dir>"
using Tree = std::map<std::string, std::string>;

// Turns one literal log line into a call through readCall, so these tests exercise the log's
// parser as well. The cast is needed because fmemopen takes a non-const buffer; mode "r" never
// writes to it. A line without a line end is accepted, since readCall strips one if it is there.
LoggedCall parse(const std::string& line) {
    FILE* in = fmemopen(const_cast<char*>(line.data()), line.size(), "r");
    LoggedCall call;
    EXPECT_TRUE(forgetfs::readCall(in, &call)) << line;
    fclose(in);
    return call;
}

// Replays the lines into a fresh model, lets materialize write the outcome to a real directory,
// and reads that directory back as a map that compares with the expected tree.
Tree cut(const std::vector<std::string>& lines) {
    DurableModel model;
    for (const std::string& line : lines) EXPECT_TRUE(model.apply(parse(line))) << model.why();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "cut";
    // materialize creates its files with O_EXCL and its directories with mkdirat, so anything left
    // by the previous case would make it fail with EEXIST.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    android::base::unique_fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(model.materialize(fd.get()), 0);
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string rel = std::filesystem::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            tree[rel] = "<dir>";
        } else {
            std::string bytes;
            FILE* f = fopen(entry.path().c_str(), "rb");
            // c is an int so that a 0xff byte stays distinct from EOF; with a char the loop could
            // stop early.
            for (int c; (c = fgetc(f)) != EOF;) bytes += static_cast<char>(c);
            fclose(f);
            tree[rel] = bytes;
        }
    }
    return tree;
}

// A root (inode 1) holding the directory d (inode 2) with the file old
// (inode 3, "old"), all of it durable at mount.
const std::vector<std::string> kMounted = {
        "0 init-root 1",
        "0 init-dir 1 d 2 755",
        "0 init-file 2 old 3 644 old",
};

// Puts the mounted tree in front of the calls. Inodes 1 to 3 are taken by it, so cases that make
// something new number it from 4, unless they mean to reuse a number.
std::vector<std::string> after(std::vector<std::string> calls) {
    std::vector<std::string> lines = kMounted;
    lines.insert(lines.end(), calls.begin(), calls.end());
    return lines;
}

// One row of the table: the label printed on a mismatch, the calls made after mount, and the whole
// tree expected after a cut that follows the last of them.
struct CutCase {
    const char* what;
    std::vector<std::string> calls;
    Tree left;
};

// Content and name become durable separately, and the rows cover the combinations. With "abc"
// written to inode 4, syncing 4 alone leaves no name, syncing directory 2 alone leaves an empty
// d/new, and syncing both leaves d/new holding "abc".
TEST(DurableModelTest, ACutKeepsOnlyWhatASyncMadeDurable) {
    const Tree mounted = {{"d", "<dir>"}, {"d/old", "old"}};
    const std::vector<CutCase> cases = {
            {"nothing synced", {"1 create 2 new 4 644", "2 write 4 0 abc"}, mounted},
            {"a file synced, its name not",
             {"1 create 2 new 4 644", "2 write 4 0 abc", "3 fsync 4"},
             mounted},
            {"a name synced, its file not: it comes back empty",
             {"1 create 2 new 4 644", "2 write 4 0 abc", "3 fsyncdir 2"},
             {{"d", "<dir>"}, {"d/old", "old"}, {"d/new", ""}}},
            {"file, then name",
             {"1 create 2 new 4 644", "2 write 4 0 abc", "3 fdatasync 4", "4 fsyncdir 2"},
             {{"d", "<dir>"}, {"d/old", "old"}, {"d/new", "abc"}}},
            {"a rename over a file, unsynced",
             {"1 create 2 .t 4 644", "2 write 4 0 new", "3 fdatasync 4", "4 rename 2 .t 2 old 0"},
             mounted},
            {"a rename over a file, synced",
             {"1 create 2 .t 4 644", "2 write 4 0 new", "3 fdatasync 4", "4 rename 2 .t 2 old 0",
              "5 fsyncdir 2"},
             {{"d", "<dir>"}, {"d/old", "new"}}},
            {"an unsynced write to a durable file", {"1 write 3 1 XY"}, mounted},
            {"a synced write in the middle",
             {"1 write 3 1 X", "2 fsync 3"},
             {{"d", "<dir>"}, {"d/old", "oXd"}}},
            {"a truncate synced", {"1 truncate 3 0", "2 fsync 3"}, {{"d", "<dir>"}, {"d/old", ""}}},
            {"an unlink, unsynced", {"1 unlink 2 old"}, mounted},
            {"an unlink, synced", {"1 unlink 2 old", "2 fsyncdir 2"}, {{"d", "<dir>"}}},
            {"a new directory whose parent is not synced",
             {"1 mkdir 2 sub 4 770", "2 fsyncdir 4"},
             mounted},
            {"a new directory, parent synced",
             {"1 mkdir 2 sub 4 770", "2 fsyncdir 2"},
             {{"d", "<dir>"}, {"d/old", "old"}, {"d/sub", "<dir>"}}},
            {"a removed tree whose parent is synced",
             {"1 unlink 2 old", "2 rmdir 1 d", "3 fsyncdir 1"},
             {}},
            {"a hard link synced",
             {"1 link 3 1 again", "2 fsyncdir 1"},
             {{"d", "<dir>"}, {"d/old", "old"}, {"again", "old"}}},
            {"an inode number given again names the new file",
             {"1 unlink 2 old", "2 create 2 other 3 644", "3 write 3 0 z", "4 fsync 3",
              "5 fsyncdir 2"},
             {{"d", "<dir>"}, {"d/other", "z"}}},
            {"calls that change nothing", {"1 getattr /d", "2 mark 1", "3 read 3 0 10"}, mounted},
    };
    // EXPECT lets the remaining rows run after a mismatch. Rows cannot affect each other, as cut
    // builds a new model and empties the directory for each.
    for (const CutCase& c : cases) EXPECT_EQ(cut(after(c.calls)), c.left) << c.what;
}

// Round-trips all 256 byte values, then checks what the line format rests on: no encoded text
// holds a space or a line end, which would split a field or a line.
TEST(DurableModelTest, NamesAndDataKeepEveryByte) {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    std::string decoded;
    ASSERT_TRUE(forgetfs::decode(forgetfs::encode(bytes), &decoded));
    EXPECT_EQ(decoded, bytes);
    ASSERT_TRUE(forgetfs::decode(forgetfs::encode(""), &decoded));
    EXPECT_EQ(decoded, "");
    EXPECT_EQ(forgetfs::encode("a b\n").find_first_of(" \n"), std::string::npos);
    // The first text ends inside an escape, the second has two characters that are not hex digits;
    // both must be refused rather than taken literally.
    EXPECT_FALSE(forgetfs::decode("%4", &decoded));
    EXPECT_FALSE(forgetfs::decode("%zz", &decoded));
}

// Covers the separate grounds for refusal: an inode never introduced, a name missing from a known
// directory, and a write with one field too few. Each call is turned down before it alters the
// tree, so the order of the lines does not matter.
TEST(DurableModelTest, ACallOnAnUnknownInodeIsRefused) {
    DurableModel model;
    for (const std::string& line : kMounted) ASSERT_TRUE(model.apply(parse(line)));
    for (const char* line : {"1 write 9 0 x", "1 create 9 x 10 644", "1 rename 2 none 2 x 0",
                             "1 fsync 9", "1 write 3"}) {
        EXPECT_FALSE(model.apply(parse(line))) << line;
    }
}

}  // namespace
