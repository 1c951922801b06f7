// The service lock around update_vendor_dropbox, and a directory swapped for
// a link while the walk runs. Both interpose the library's calls of unlinkat
// and openat, which is why they have a binary of their own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "Files.h"
#include "ThreadProbe.h"
#include "ZylvndhalImpl.h"

namespace {

std::atomic<bool> gHoldRemoval{false};
zyltest::Gate gRemovalHeld;
zyltest::Gate gReleaseRemoval;

std::atomic<bool> gSwapVictim{false};

const std::string kRootPath = zyltest::kRoot;

}  // namespace

// Holds the removal of an entry named "hold" until the test releases it.
extern "C" int unlinkat(int dirFd, const char* name, int flags) {
    using Fn = int (*)(int, const char*, int);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "unlinkat"));
    if (gHoldRemoval.load() && std::strcmp(name, "hold") == 0) {
        gRemovalHeld.open();
        gReleaseRemoval.wait();
    }
    return real(dirFd, name, flags);
}

// Swaps the directory "victim" for a link to outside the root just before
// the walk opens it.
extern "C" int openat(int dirFd, const char* name, int flags, ...) {
    using Fn = int (*)(int, const char*, int, ...);
    static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    if (flags & 0100 /* O_CREAT */) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (std::strcmp(name, "victim") == 0 && gSwapVictim.exchange(false)) {
        std::rename((kRootPath + "/t/victim").c_str(), (kRootPath + "/stash").c_str());
        symlink("/tmp/outside", (kRootPath + "/t/victim").c_str());
    }
    return real(dirFd, name, flags, mode);
}

namespace {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;

TEST(DropboxLockTest, OtherLockingMethodsWaitWhileARemovalRuns) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    zyltest::makeDirs(kRootPath + "/t");
    zyltest::writeFile(kRootPath + "/t/hold", "");

    gHoldRemoval = true;
    std::thread removal([&] { EXPECT_EQ(service->update_vendor_dropbox("/t", false), 0); });
    gRemovalHeld.wait();

    std::atomic<pid_t> creatorTid{0};
    std::atomic<bool> created{false};
    std::thread creator([&] {
        creatorTid = gettid();
        EXPECT_EQ(service->update_vendor_dropbox("/other", true), 0);
        created = true;
    });
    while (creatorTid.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(zyltest::waitUntilBlocked(creatorTid, [&] { return created.load(); }))
            << "a second locking call ran while the removal held the lock";
    EXPECT_FALSE(zyltest::exists(kRootPath + "/other"));

    // get_vnd_data takes no lock: it answers while the removal is held.
    bool answered = false;
    ASSERT_TRUE(service->get_vnd_data("", [&](int32_t, const hidl_string&) { answered = true; })
                        .isOk());
    EXPECT_TRUE(answered);

    gReleaseRemoval.open();
    removal.join();
    creator.join();
    gHoldRemoval = false;
    EXPECT_TRUE(zyltest::isDirectory(kRootPath + "/other"));
    EXPECT_FALSE(zyltest::exists(kRootPath + "/t"));
}

TEST(DropboxLockTest, DirectorySwappedForALinkDuringTheWalkIsUnlinked) {
    sp<ZylvndhalImpl> service = new ZylvndhalImpl();
    zyltest::makeDirs("/tmp/outside/keep");
    zyltest::writeFile("/tmp/outside/keep/file", "precious");
    zyltest::makeDirs(kRootPath + "/t/victim");
    zyltest::writeFile(kRootPath + "/t/victim/inner", "");

    gSwapVictim = true;
    EXPECT_EQ(service->update_vendor_dropbox("/t", false), 0);
    EXPECT_FALSE(gSwapVictim.load()) << "the walk never opened the directory";
    EXPECT_FALSE(zyltest::exists(kRootPath + "/t"));
    EXPECT_EQ(zyltest::readFile("/tmp/outside/keep/file"), "precious");
    EXPECT_TRUE(zyltest::exists(kRootPath + "/stash/inner"));
}

}  // namespace
