// Removal of trees deeper and wider than a descriptor limit of 64, and what a
// removal leaves where entries refuse to go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "Capabilities.h"
#include "Files.h"
#include "TreeRemoval.h"
#include "TreeSnapshot.h"
#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::vendor::tevo::hardware::zylvndhal::storage::emptyDirectoryTree;
using ::vendor::tevo::hardware::zylvndhal::storage::emptyDirectoryTreeInParallel;
using ::vendor::tevo::hardware::zylvndhal::storage::isOwnResourceError;
using ::vendor::tevo::hardware::zylvndhal::storage::kMaxOpenLevels;
using ::vendor::tevo::hardware::zylvndhal::storage::kMaxParallelRemovalDescriptors;
using ::vendor::tevo::hardware::zylvndhal::storage::Status;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::exists;
using zyltest::kRoot;

const std::string kRootPath = kRoot;
const std::string kTree = kRootPath + "/t";
const std::string kOutside = "/tmp/outside";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

enum class Kind { kFile, kFifo, kLinkOutside };

void makeEntry(int dirFd, const std::string& name, Kind kind) {
    int made = -1;
    switch (kind) {
        case Kind::kFile: {
            const int fd =
                    openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
            made = fd >= 0 && write(fd, "x", 1) == 1 ? 0 : -1;
            if (fd >= 0) close(fd);
            break;
        }
        case Kind::kFifo:
            made = mkfifoat(dirFd, name.c_str(), 0660);
            break;
        case Kind::kLinkOutside:
            made = symlinkat((kOutside + "/keep").c_str(), dirFd, name.c_str());
            break;
    }
    ASSERT_EQ(made, 0) << name << ": " << strerror(errno);
}

// Makes a chain of depth directories "d" below dirFd, one descriptor at a
// time, and calls atLevel in each (level 1 is the first below dirFd).
void makeChain(int dirFd, int depth, const std::function<void(int fd, int level)>& atLevel) {
    int fd = dup(dirFd);
    for (int level = 1; level <= depth; ++level) {
        ASSERT_EQ(mkdirat(fd, "d", 0770), 0) << "level " << level;
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0) << "level " << level;
        fd = next;
        atLevel(fd, level);
    }
    close(fd);
}

int openTree() {
    zyltest::makeDirs(kTree);
    return open(kTree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Runs body in a child process whose descriptor numbers stay below
// fileLimit and, without sanitizers and with a headroom given, whose private
// memory may grow by memoryHeadroom only. @return "true" or "false" as body
// answered, or what went wrong
std::string inLimitedChild(rlim_t fileLimit, size_t memoryHeadroom,
                           const std::function<bool()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit files = {fileLimit, fileLimit};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(2);
        if (!kSanitized && memoryHeadroom != 0) {
            std::ifstream status("/proc/self/status");
            size_t dataKiB = 0;
            for (std::string line; std::getline(status, line);) {
                if (line.rfind("VmData:", 0) == 0) dataKiB = std::stoul(line.substr(7));
            }
            const rlim_t limit = dataKiB * 1024 + memoryHeadroom;
            const rlimit data = {limit, limit};
            if (dataKiB == 0 || setrlimit(RLIMIT_DATA, &data) != 0) _exit(2);
        }
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "no child";
    if (!WIFEXITED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
        case 0:
            return "true";
        case 1:
            return "false";
        default:
            return "no limit could be set";
    }
}

// The descriptor limit below which exactly free descriptor numbers are free.
rlim_t limitLeavingFree(rlim_t free) {
    int fd = 0;
    for (rlim_t found = 0; found < free; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) ++found;
    }
    return fd;
}

struct Shape {
    const char* name;
    std::function<void(int treeFd)> build;
};

std::ostream& operator<<(std::ostream& out, const Shape& shape) {
    return out << shape.name;
}

const Shape kShapes[] = {
        {"Chain100000Deep",
         [](int treeFd) {
             makeChain(treeFd, 100000, [](int fd, int level) {
                 if (level % 1000 == 0) makeEntry(fd, "f", Kind::kFile);
                 if (level == 50000 || level == 100000) makeEntry(fd, "out", Kind::kLinkOutside);
             });
         }},
        {"HundredThousandEntriesInOneDirectory",
         [](int treeFd) {
             for (int i = 0; i < 100000; ++i)
                 makeEntry(treeFd, "f" + std::to_string(i), Kind::kFile);
             makeEntry(treeFd, "out", Kind::kLinkOutside);
         }},
        // Side branches deeper than the open levels at every level of a
        // chain: many directories are moved up, from many places.
        {"BranchingAtEveryLevel",
         [](int treeFd) {
             makeChain(treeFd, 200, [](int fd, int level) {
                 makeEntry(fd, "file", Kind::kFile);
                 makeEntry(fd, "fifo", Kind::kFifo);
                 makeEntry(fd, "out", Kind::kLinkOutside);
                 ASSERT_EQ(mkdirat(fd, "side", 0770), 0);
                 const int side = openat(fd, "side", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                 makeChain(side, 20 + level % 7,
                           [](int deeper, int) { makeEntry(deeper, "leaf", Kind::kFile); });
                 close(side);
             });
         }},
};

class TreeRemovalTest : public ::testing::TestWithParam<Shape> {
  protected:
    void SetUp() override {
        zyltest::makeDirs(kOutside + "/keep");
        zyltest::writeFile(kOutside + "/keep/file", "precious");
    }
};

// At 64 descriptors and (without sanitizers) 64 MiB of memory beyond what
// the process holds: a walk that kept a directory open per level could not.
TEST_P(TreeRemovalTest, WholeTreeGoesUnderALowDescriptorLimit) {
    const auto rootBefore = zyltest::treeSnapshot(kRootPath);
    const int treeFd = openTree();
    ASSERT_GE(treeFd, 0);
    GetParam().build(treeFd);
    close(treeFd);
    if (HasFatalFailure()) return;

    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    EXPECT_EQ(
            inLimitedChild(64, 64 << 20,
                           [&service] { return service->update_vendor_dropbox("/t", false) == 0; }),
            "true");
    ASSERT_FALSE(exists(kTree)) << "the tree is not gone";
    EXPECT_EQ(zyltest::treeSnapshot(kRootPath), rootBefore) << "something was left aside";
    EXPECT_EQ(zyltest::readFile(kOutside + "/keep/file"), "precious");
}

INSTANTIATE_TEST_SUITE_P(Shapes, TreeRemovalTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// The removals' own bounds: their descriptors are enough at any depth; with
// fewer a removal is cut short, and it says so. Each tree holds directories
// right inside it (for the workers) that go deeper than any walk's levels.
Status oneWalk(int dirFd) {
    return emptyDirectoryTree(dirFd, nullptr);
}

Status parallel(int dirFd) {
    return emptyDirectoryTreeInParallel(dirFd, nullptr);
}

TEST(TreeRemovalLimitTest, NoMoreDescriptorsThanTheBoundAreNeeded) {
    const struct {
        const char* name;
        Status (*remove)(int dirFd);
        rlim_t spare;  // descriptors free beyond the tree's own
        bool finished;
    } cases[] = {
            {"one walk, its levels", oneWalk, kMaxOpenLevels, true},
            {"one walk, two", oneWalk, 2, false},
            {"parallel, its bound", parallel, kMaxParallelRemovalDescriptors, true},
            {"parallel, two", parallel, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // UBSan's vptr check needs a pipe to probe memory: at two descriptors
        // it takes std::thread's own state for a bad object.
        if (kSanitized && c.remove == parallel && c.spare == 2) continue;
        const int treeFd = openTree();
        ASSERT_GE(treeFd, 0);
        for (int branch = 0; branch < 8; ++branch) {
            const std::string name = "b" + std::to_string(branch);
            ASSERT_EQ(mkdirat(treeFd, name.c_str(), 0770), 0);
            const int branchFd = openat(treeFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            makeChain(branchFd, 3 * kMaxOpenLevels,
                      [](int fd, int) { makeEntry(fd, "f", Kind::kFile); });
            close(branchFd);
        }
        EXPECT_EQ(inLimitedChild(limitLeavingFree(c.spare), 0,
                                 [&] {
                                     // Cut short, it names the limit it met.
                                     const Status removed = c.remove(treeFd);
                                     return removed.isOk() == c.finished &&
                                            (removed.isOk() || isOwnResourceError(removed.error()));
                                 }),
                  "true");
        EXPECT_EQ(zyltest::treeSnapshot(kTree).empty(), c.finished);
        close(treeFd);
        std::filesystem::remove_all(kTree);
    }
}

// Not even the directory to remove can be opened: the service cannot have
// done it, and must not say it did.
TEST(TreeRemovalLimitTest, NoDescriptorToSpareAnswersMinusOne) {
    const int treeFd = openTree();
    ASSERT_GE(treeFd, 0);
    makeChain(treeFd, 2, [](int fd, int) { makeEntry(fd, "f", Kind::kFile); });
    close(treeFd);
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    EXPECT_EQ(inLimitedChild(
                      limitLeavingFree(0), 0,
                      [&service] { return service->update_vendor_dropbox("/t", false) == -1; }),
              "true");
    EXPECT_TRUE(exists(kTree + "/d/d/f"));
}

// Runs check in a child that has no way around file permissions (as root it
// drops the overrides).
bool holdsWithoutPermissionOverride(const std::function<bool()>& check) {
    return zyltest::holdsWithoutCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER},
                                             check);
}

// A directory that may not be changed keeps its file, and the directories
// above it stay (within the open levels, where they were); everything else
// goes. The answer is 0: the file system refused, the service did not fail.
TEST(TreeRemovalFailureTest, WhatRefusesToGoStaysAndTheRestGoes) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    for (int lockedLevel : {3, 40}) {
        SCOPED_TRACE(lockedLevel);
        const int treeFd = openTree();
        ASSERT_GE(treeFd, 0);
        std::string lockedPath = kTree;
        makeChain(treeFd, 50, [&](int fd, int level) {
            if (level <= lockedLevel) lockedPath += "/d";
            makeEntry(fd, "f", Kind::kFile);
        });
        close(treeFd);
        // Locked once the chain below it is made: without root no one could make it.
        ASSERT_EQ(chmod(lockedPath.c_str(), 0550), 0);

        EXPECT_TRUE(holdsWithoutPermissionOverride(
                [&service] { return service->update_vendor_dropbox("/t", false) == 0; }));
        int files = 0;
        for (const auto& [path, content] : zyltest::treeSnapshot(kTree)) {
            if (content == "<dir>") continue;
            ++files;
            EXPECT_EQ(content, "x") << path;
        }
        EXPECT_EQ(files, 1) << "only the locked directory's own file stays";
        if (static_cast<size_t>(lockedLevel) < kMaxOpenLevels) {
            EXPECT_TRUE(exists(lockedPath + "/f")) << "not left in place";
        }
        // Unlocked again, so the next round starts afresh.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kTree, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(kTree);
    }
}

}  // namespace
