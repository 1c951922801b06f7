// update_vendor_dropbox and delete_dir_tree on the sandbox's dropbox, links
// planted to lead outside the root included.
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <filesystem>
#include <functional>

#include "Capabilities.h"
#include "Files.h"
#include "LogCapture.h"
#include "TreeSnapshot.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::D;
using zyltest::E;
using zyltest::exists;
using zyltest::isDirectory;
using zyltest::kRoot;
using zyltest::LogCapture;
using zyltest::LogLine;
using zyltest::makeDirs;
using zyltest::makeLink;
using zyltest::readFile;
using zyltest::writeFile;
using Lines = std::vector<LogLine>;

// Calls the service object in the test's own process and checks three things: the answer, what is
// left on disk and the lines logged. The fixture plants a file outside the root, a test builds its
// tree below the root, and update_vendor_dropbox then makes a directory (true) or removes a tree
// (false). Log lines gather from call to call, so the log is cleared before a call whose lines are
// compared. Paths given to update_vendor_dropbox start at the root, while the helpers take full
// paths, hence the kRootPath prefix.
const std::string kRootPath = kRoot;
// Outside the root: what a planted link points at must survive every call.
const std::string kOutside = "/tmp/outside";

class DirectoryTreeTest : public ::testing::Test {
  protected:
    // The outside file is written anew for each test, so damage done in one does not carry over.
    // Clearing the log comes last and drops whatever was logged while the members were built.
    void SetUp() override {
        makeDirs(kOutside + "/keep");
        writeFile(kOutside + "/keep/file", "precious");
        mLog.clear();
    }

    // Looks at both the content and the directory, so a write through a link shows as well as a
    // removal through it.
    void expectOutsideUntouched() {
        EXPECT_EQ(readFile(kOutside + "/keep/file"), "precious");
        EXPECT_TRUE(isDirectory(kOutside + "/keep"));
    }

    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    LogCapture mLog;
};

TEST_F(DirectoryTreeTest, CreateMakesOneDirectoryWithMode0770) {
    // The mask is cleared so that the mode the service asks for arrives unchanged: under a mask of
    // 022, 0770 would become 0750. It belongs to the whole process, so it is put back right after
    // the call.
    mode_t previous = umask(0);
    EXPECT_EQ(mService->update_vendor_dropbox("/shared/new", true), 0);
    umask(previous);
    struct stat st = {};
    ASSERT_EQ(stat((kRootPath + "/shared/new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 keeps the set-id and sticky bits in the comparison, so a stray one fails the
    // test too.
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    EXPECT_TRUE(mLog.serviceLines().empty());
}

TEST_F(DirectoryTreeTest, CreateOnAnExistingEntryAnswersZeroAndLeavesIt) {
    writeFile(kRootPath + "/shared/file", "data");
    // A directory, a plain file and the root itself. Zero therefore means that the name is taken,
    // not that a directory is there.
    for (const char* path : {"/shared", "/shared/file", "/"}) {
        mLog.clear();
        EXPECT_EQ(mService->update_vendor_dropbox(path, true), 0) << path;
        EXPECT_EQ(mLog.serviceLines(), Lines{D(kRootPath + path + texts::kPathAlreadyExists)});
    }
    EXPECT_EQ(readFile(kRootPath + "/shared/file"), "data");
}

TEST_F(DirectoryTreeTest, CreateWithMissingParentFailsSilently) {
    // Only the last name of a path is made. A missing parent gives -1 without a line, unlike a
    // refused path, which gives -1 with kPathNotCorrect.
    EXPECT_EQ(mService->update_vendor_dropbox("/missing/child", true), -1);
    EXPECT_FALSE(exists(kRootPath + "/missing"));
    EXPECT_TRUE(mLog.serviceLines().empty());
}

TEST_F(DirectoryTreeTest, RefusedPathsTouchNothing) {
    makeDirs(kRootPath + "/a/b");
    // Empty, without a leading slash, and ".." in the middle, at the root and at the end.
    // "/a/b/.." would lead to a directory that exists and lies below the root, yet it is refused
    // for its spelling.
    for (const char* path : {"", "a", "/a/../b", "/..", "/a/b/.."}) {
        for (bool create : {true, false}) {
            mLog.clear();
            EXPECT_EQ(mService->update_vendor_dropbox(path, create), -1) << path;
            EXPECT_EQ(mLog.serviceLines(), Lines{E(texts::kPathNotCorrect)});
        }
    }
    EXPECT_TRUE(isDirectory(kRootPath + "/a/b"));
}

TEST_F(DirectoryTreeTest, RemoveOfWhatIsNoDirectoryLeavesItAndSaysNull) {
    writeFile(kRootPath + "/shared/file", "data");
    // A missing entry and a plain file get the same answer and the same line, so the answer 0
    // alone does not tell a caller that something was removed.
    for (const char* path : {"/nothing", "/shared/file"}) {
        mLog.clear();
        EXPECT_EQ(mService->update_vendor_dropbox(path, false), 0);
        EXPECT_EQ(mLog.serviceLines(), Lines{D(kRootPath + path + texts::kPathIsNull)});
    }
    EXPECT_EQ(readFile(kRootPath + "/shared/file"), "data");
}

TEST_F(DirectoryTreeTest, RemoveTakesTheWholeTree) {
    makeDirs(kRootPath + "/t/a/b/c");
    makeDirs(kRootPath + "/t/empty");
    writeFile(kRootPath + "/t/top", "1");
    writeFile(kRootPath + "/t/a/b/c/deep", "2");
    // Opening a fifo for reading blocks until a writer comes, so a removal that opened its entries
    // the plain way would hang here.
    ASSERT_EQ(mkfifo((kRootPath + "/t/a/fifo").c_str(), 0600), 0);
    EXPECT_EQ(mService->update_vendor_dropbox("/t", false), 0);
    EXPECT_FALSE(exists(kRootPath + "/t"));
    EXPECT_TRUE(isDirectory(kRootPath + "/shared"));
    EXPECT_TRUE(mLog.serviceLines().empty());
}

// The root's owner, mode and label come from the device, which the service
// cannot give a directory it makes: removing "/" only empties it.
TEST_F(DirectoryTreeTest, RemoveOfTheRootEmptiesItAndKeepsIt) {
    writeFile(kRootPath + "/shared/1503/x", "x");
    writeFile(kRootPath + "/top", "t");
    makeLink(kOutside + "/keep", kRootPath + "/escape");
    // 0751 differs from the 0770 the service gives a directory it makes, so a root made anew would
    // show in its mode even if the inode number were used again.
    ASSERT_EQ(chmod(kRoot, 0751), 0);
    struct stat before = {};
    ASSERT_EQ(stat(kRoot, &before), 0);
    for (const char* path : {"/", "//", "/./"}) {
        // The first round empties the root, so each round needs a fresh entry to prove that its
        // spelling of "/" removes anything.
        writeFile(kRootPath + "/again", "a");
        mLog.clear();
        EXPECT_EQ(mService->update_vendor_dropbox(path, false), 0) << path;
        EXPECT_TRUE(mLog.serviceLines().empty());
        struct stat after = {};
        ASSERT_EQ(stat(kRoot, &after), 0) << path;
        EXPECT_EQ(after.st_ino, before.st_ino) << "the root was made anew";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_TRUE(zyltest::treeSnapshot(kRootPath).empty()) << path;
    }
    expectOutsideUntouched();
    // Every later call finds its root.
    EXPECT_EQ(mService->update_vendor_dropbox("/shared", true), 0);
    EXPECT_TRUE(isDirectory(kRootPath + "/shared"));
}

TEST_F(DirectoryTreeTest, RootRemovedBySomeoneElseIsMadeAgain) {
    std::filesystem::remove_all(kRootPath);
    ASSERT_FALSE(exists(kRootPath));
    mLog.clear();
    mode_t previous = umask(0);
    // With the root gone, "/" is made like any other directory: no kPathAlreadyExists line, and
    // mode 0770.
    EXPECT_EQ(mService->update_vendor_dropbox("/", true), 0);
    umask(previous);
    struct stat st = {};
    ASSERT_EQ(stat(kRoot, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    EXPECT_TRUE(mLog.serviceLines().empty());
}

// A last name "." names the directory itself, which mkdir never makes and
// rmdir never removes.
TEST_F(DirectoryTreeTest, LastNameDotIsNeitherMadeNorRemoved) {
    // The call fails without making "absent" on the way to its ".".
    for (const char* path : {"/absent/.", "/absent/./"}) {
        EXPECT_EQ(mService->update_vendor_dropbox(path, true), -1) << path;
    }
    EXPECT_FALSE(exists(kRootPath + "/absent"));
    EXPECT_TRUE(mLog.serviceLines().empty());

    makeDirs(kRootPath + "/d/sub");
    writeFile(kRootPath + "/d/file", "x");
    // Once the directory is there, the dot names an existing entry, so the answer is 0. The line
    // repeats the path as it was given, dots and slashes included.
    for (const char* path : {"/d/.", "/d/./", "/."}) {
        mLog.clear();
        EXPECT_EQ(mService->update_vendor_dropbox(path, true), 0) << path;
        EXPECT_EQ(mLog.serviceLines(), Lines{D(kRootPath + path + texts::kPathAlreadyExists)});
    }
    mLog.clear();
    // Removal by the dot takes what is inside and keeps the directory, and still answers 0, as
    // removal of the root does.
    EXPECT_EQ(mService->update_vendor_dropbox("/d/.", false), 0);
    EXPECT_TRUE(isDirectory(kRootPath + "/d"));
    EXPECT_FALSE(exists(kRootPath + "/d/sub"));
    EXPECT_FALSE(exists(kRootPath + "/d/file"));
    EXPECT_EQ(mService->update_vendor_dropbox("/.", false), 0);
    EXPECT_TRUE(isDirectory(kRootPath));
    EXPECT_FALSE(exists(kRootPath + "/d"));
    EXPECT_TRUE(mLog.serviceLines().empty());
}

TEST_F(DirectoryTreeTest, EntriesWithLongNamesAreRemovedInFull) {
    // "/data/vendor/pomu/l/" is 20 characters: a 107-character name makes a
    // child path of exactly 127, a 250-character one goes far beyond.
    makeDirs(kRootPath + "/l/" + std::string(200, 'd'));
    writeFile(kRootPath + "/l/" + std::string(107, 'f'), "");
    writeFile(kRootPath + "/l/" + std::string(250, 'g'), "");
    // One level deeper the path grows to 20 + 200 + 1 + 250 = 471 characters, so a long name is
    // also met below a long directory.
    writeFile(kRootPath + "/l/" + std::string(200, 'd') + "/" + std::string(250, 'h'), "");
    EXPECT_EQ(mService->update_vendor_dropbox("/l", false), 0);
    EXPECT_FALSE(exists(kRootPath + "/l"));
}

TEST_F(DirectoryTreeTest, ZeroByteEndsThePathForTheFileSystem) {
    using namespace std::string_literals;
    // The s suffix makes a string that keeps the bytes after the zero; a plain literal would end
    // there and test nothing.
    EXPECT_EQ(mService->update_vendor_dropbox("/made\0ignored"s, true), 0);
    EXPECT_TRUE(isDirectory(kRootPath + "/made"));
    EXPECT_EQ(mService->update_vendor_dropbox("/made\0ignored"s, false), 0);
    EXPECT_FALSE(exists(kRootPath + "/made"));
}

TEST_F(DirectoryTreeTest, PathBeyondTheSystemLimitFailsAsTheSystemCallWould) {
    // Each round adds 201 characters. With a PATH_MAX of 4096 the loop stops after 21 rounds, at
    // 4221.
    std::string path;
    while (path.size() < PATH_MAX) path += "/" + std::string(200, 'p');
    EXPECT_EQ(mService->update_vendor_dropbox(path, true), -1);
    // Removal treats a path that is too long like a missing one: 0 and a single line. That line is
    // the only one of the two calls, as the failed creation logs nothing.
    EXPECT_EQ(mService->update_vendor_dropbox(path, false), 0);
    // The log cuts a line this long; its start is enough.
    Lines lines = mLog.serviceLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_DEBUG);
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the path's first part.
    EXPECT_EQ(lines[0].message.rfind(kRootPath + path.substr(0, 1000), 0), 0u);
}

// Runs check in a child that has no way around file permissions (as root it
// drops the overrides).
bool holdsWithoutPermissionOverride(const std::function<bool()>& check) {
    // Both must go: CAP_DAC_READ_SEARCH alone would still let the child list a directory it has no
    // read permission for.
    return zyltest::holdsWithoutCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}, check);
}

// A directory on the way is searched, not listed, as the kernel's own walk
// does it: one that may be searched but not read still leads on.
TEST_F(DirectoryTreeTest, DirectoriesOnTheWayNeedOnlySearchPermission) {
    makeDirs(kRootPath + "/s/inner/deep");
    // 0300 leaves the owner write and search: names inside can be made, reached and removed, but
    // the directory cannot be listed.
    ASSERT_EQ(chmod((kRootPath + "/s").c_str(), 0300), 0);
    EXPECT_TRUE(holdsWithoutPermissionOverride([this] {
        // The steps depend on each other and stop at the first that fails. They return one bool
        // because the check runs in a child. Removing "inner" lists "inner" itself, which is
        // readable, and never "s".
        return mService->update_vendor_dropbox("/s/new", true) == 0 &&
               mService->update_vendor_dropbox("/s/inner/.", true) == 0 &&
               mService->write_data_to_vendor_dropbox("/s/inner/f", {7}, 1) &&
               mService->update_vendor_dropbox("/s/inner", false) == 0 &&
               mService->update_vendor_dropbox("/s/new", false) == 0;
    }));
    chmod((kRootPath + "/s").c_str(), 0770);
    EXPECT_FALSE(exists(kRootPath + "/s/inner"));
    EXPECT_FALSE(exists(kRootPath + "/s/new"));
}

// Links below the root are never followed.

TEST_F(DirectoryTreeTest, LinkInsideARemovedTreeIsUnlinkedNotFollowed) {
    makeDirs(kRootPath + "/t/sub");
    makeLink(kOutside + "/keep", kRootPath + "/t/sub/escape");
    makeLink(kOutside + "/keep/file", kRootPath + "/t/fileLink");
    EXPECT_EQ(mService->update_vendor_dropbox("/t", false), 0);
    EXPECT_FALSE(exists(kRootPath + "/t"));
    expectOutsideUntouched();
}

TEST_F(DirectoryTreeTest, RemovalThroughOrOfALinkRemovesNothing) {
    makeLink(kOutside, kRootPath + "/out");
    // The link as last name, as a step on the way, and with a trailing slash, which makes an
    // ordinary path walk follow it.
    for (const char* path : {"/out", "/out/keep", "/out/"}) {
        mLog.clear();
        EXPECT_EQ(mService->update_vendor_dropbox(path, false), 0) << path;
        EXPECT_EQ(mLog.serviceLines(), Lines{D(kRootPath + path + texts::kPathIsNull)});
    }
    EXPECT_TRUE(exists(kRootPath + "/out"));
    expectOutsideUntouched();
}

TEST_F(DirectoryTreeTest, CreationAtOrThroughALinkCreatesNothingOutside) {
    makeLink(kOutside, kRootPath + "/out");
    // A dangling link still takes its name, so creation answers as for any existing entry instead
    // of making the target.
    makeLink(kOutside + "/absent", kRootPath + "/dangling");
    EXPECT_EQ(mService->update_vendor_dropbox("/dangling", true), 0);
    EXPECT_EQ(mLog.serviceLines(), Lines{D(kRootPath + "/dangling" + texts::kPathAlreadyExists)});
    mLog.clear();
    EXPECT_EQ(mService->update_vendor_dropbox("/out/new", true), -1);
    EXPECT_TRUE(mLog.serviceLines().empty());
    EXPECT_FALSE(exists(kOutside + "/new"));
    EXPECT_FALSE(exists(kOutside + "/absent"));
    expectOutsideUntouched();
}

TEST_F(DirectoryTreeTest, DeleteDirTreeRefusesPathsOutsideTheRoot) {
    // Unlike update_vendor_dropbox, this takes a full path. The line shows it without the root in
    // front, and a path outside is answered as if nothing were there.
    mService->delete_dir_tree(kOutside.c_str());
    EXPECT_EQ(mLog.serviceLines(), Lines{D(kOutside + texts::kPathIsNull)});
    expectOutsideUntouched();
}

}  // namespace
