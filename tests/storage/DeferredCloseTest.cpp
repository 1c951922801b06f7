// The closer of replaced files: everything handed over is closed, no more
// than its bound waits, and a replaced file's pages stay held until it closes
// them, not until the rename.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Files.h"
#include "OwnWriteContext.h"
#include "storage/DeferredClose.h"
#include "storage/Storage.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
using ::vendor::tevo::hardware::zylvndhal::storage::DeferredClose;

// A pipe whose write end is handed over; its read end tells whether it was closed.
struct Watched {
    unique_fd read;
    unique_fd write;

    Watched() {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        read.reset(fds[0]);
        write.reset(fds[1]);
    }

    bool closed() const {
        char byte;
        return ::read(read.get(), &byte, 1) == 0;
    }
};

std::vector<Watched> handOver(DeferredClose& closer, size_t count) {
    std::vector<Watched> pipes(count);
    for (Watched& pipe : pipes) closer.close(std::move(pipe.write));
    return pipes;
}

TEST(DeferredCloseTest, ClosesEveryDescriptorHandedOver) {
    DeferredClose closer;
    std::vector<Watched> pipes = handOver(closer, 3 * DeferredClose::kMaxWaiting);
    closer.drain();
    for (size_t i = 0; i < pipes.size(); ++i) EXPECT_TRUE(pipes[i].closed()) << "pipe " << i;
}

TEST(DeferredCloseTest, OneBeyondTheBoundIsClosedAtOnce) {
    DeferredClose closer(2, /*withThread=*/false);
    std::vector<Watched> pipes = handOver(closer, 3);
    EXPECT_FALSE(pipes[0].closed());
    EXPECT_FALSE(pipes[1].closed());
    EXPECT_TRUE(pipes[2].closed());
    closer.drain();
    EXPECT_TRUE(pipes[0].closed());
    EXPECT_TRUE(pipes[1].closed());
}

TEST(DeferredCloseTest, WhatWaitsIsClosedWithTheCloser) {
    std::vector<Watched> pipes;
    {
        DeferredClose closer(2, /*withThread=*/false);
        pipes = handOver(closer, 1);
        EXPECT_FALSE(pipes[0].closed());
    }
    EXPECT_TRUE(pipes[0].closed());
}

uint64_t freeBytes(const std::string& dir) {
    struct statvfs fs = {};
    EXPECT_EQ(statvfs(dir.c_str(), &fs), 0);
    return uint64_t{fs.f_bfree} * fs.f_frsize;
}

// The old file has no name after the rename, but its blocks stay in use until
// the closer lets its descriptor go.
TEST(DeferredCloseTest, AReplacedFilesSpaceIsFreedWhenTheCloserClosesIt) {
    constexpr size_t kOldBytes = 8 << 20;
    OwnWriteContext own;
    DeferredClose closer(4, /*withThread=*/false);
    auto context = own.get();
    context.closer = &closer;
    const std::string path = "/shared/1503/replaced.bin";
    const std::vector<uint8_t> old(kOldBytes, 'o');
    ASSERT_TRUE(::vendor::tevo::hardware::zylvndhal::storage::writeData(
            context, path, old.data(), old.size(), static_cast<uint32_t>(old.size())));
    const uint8_t fresh[] = {'n', 'e', 'w'};
    ASSERT_TRUE(::vendor::tevo::hardware::zylvndhal::storage::writeData(context, path, fresh,
                                                                        sizeof(fresh), 3));
    EXPECT_EQ(readFile(std::string(kRoot) + path), "new");
    const uint64_t held = freeBytes(kRoot);
    closer.drain();
    EXPECT_GE(freeBytes(kRoot), held + kOldBytes / 2);
}

}  // namespace
}  // namespace zyltest
