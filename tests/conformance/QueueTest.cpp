// The shared-memory queue across processes: this process makes and writes
// the queue, the service attaches it with configure() and stores what
// request_read() takes.
#include <fmq/MessageQueue.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <numeric>
#include <vector>

#include "Instances.h"
#include "ZylvndhalHidlTest.h"

namespace zylconformance {
namespace {

using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::android::hardware::MQDescriptorSync;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;

constexpr size_t kRingBytes = 4096;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class QueueTest : public DropboxHidlTest {
  protected:
    void SetUp() override {
        DropboxHidlTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(mQueue.isValid());
        ASSERT_NO_FATAL_FAILURE(attach(*mQueue.getDesc()));
    }

    void attach(const MQDescriptorSync<uint8_t>& descriptor) {
        Return<bool> ret = mService->configure(descriptor);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        ASSERT_TRUE(static_cast<bool>(ret)) << "configure answered false";
    }

    void push(const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(mQueue.write(bytes.data(), bytes.size())) << bytes.size() << " bytes";
    }

    /** request_read's answer; use with ASSERT_NO_FATAL_FAILURE. */
    void requestRead(const std::string& path, int32_t count, bool* answer) {
        Return<bool> ret = mService->request_read(path, count);
        ASSERT_TRUE(ret.isOk()) << ret.description();
        *answer = ret;
    }

    void expectRead(const std::string& path, int32_t count, bool expected) {
        bool answer = !expected;
        ASSERT_NO_FATAL_FAILURE(requestRead(path, count, &answer));
        EXPECT_EQ(answer, expected) << "request_read(\"" << path << "\", " << count << ")";
    }

    ByteQueue mQueue{kRingBytes};
};

TEST_P(QueueTest, PushedBytesAreStoredInQueueOrder) {
    // Three rounds of 3000 bytes: the second and the third wrap around the ring.
    std::vector<std::vector<uint8_t>> rounds;
    for (uint8_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        rounds.push_back(pattern(3000, round * 50));
        ASSERT_NO_FATAL_FAILURE(push(rounds.back()));
        expectRead(path("q" + std::to_string(round)), 3000, true);
    }
    expectRead(path("nothing-left"), 1, false);
    if (!sharesFiles()) return;
    for (size_t round = 0; round < rounds.size(); ++round) {
        EXPECT_EQ(localFile(path("q" + std::to_string(round))), text(rounds[round])) << round;
    }
    EXPECT_FALSE(localFile(path("nothing-left")).has_value());
}

TEST_P(QueueTest, RefusedRequestsLeaveTheBytesQueued) {
    const std::vector<uint8_t> bytes = pattern(10, 7);
    ASSERT_NO_FATAL_FAILURE(push(bytes));
    expectRead(path("zero"), 0, false);
    expectRead(path("negative"), -1, false);
    expectRead("", 10, false);
    expectRead(path("too-many"), 16, false);
    expectRead(path("larger-than-the-ring"), static_cast<int32_t>(kRingBytes) + 1, false);
    expectRead(path("all"), 10, true);
    if (!sharesFiles()) return;
    EXPECT_EQ(localFile(path("all")), text(bytes));
    EXPECT_FALSE(localFile(path("too-many")).has_value());
}

// The bytes are taken before the path is looked at: a request that cannot
// store them loses them.
TEST_P(QueueTest, BytesTakenForAPathThatCannotBeWrittenAreGone) {
    for (const std::string& unusable : {path("../escape"), path("missing/file")}) {
        SCOPED_TRACE(unusable);
        ASSERT_NO_FATAL_FAILURE(push(pattern(10, 1)));
        expectRead(unusable, 10, false);
        expectRead(path("after"), 10, false);
    }
}

TEST_P(QueueTest, ConfiguringAgainDropsWhatWasQueued) {
    ASSERT_NO_FATAL_FAILURE(push(pattern(10, 1)));
    ASSERT_NO_FATAL_FAILURE(attach(*mQueue.getDesc()));
    expectRead(path("dropped"), 10, false);

    const std::vector<uint8_t> bytes = pattern(5, 100);
    ASSERT_NO_FATAL_FAILURE(push(bytes));
    expectRead(path("after"), 5, true);
    if (sharesFiles()) {
        EXPECT_EQ(localFile(path("after")), text(bytes));
    }
}

// Whether such a queue counts as attached is the service's choice; either
// way it replaces the earlier queue and nothing is ever read from it.
TEST_P(QueueTest, ADescriptorWithoutMemoryReplacesTheQueueAndIsNeverRead) {
    ASSERT_NO_FATAL_FAILURE(push(pattern(10, 1)));
    Return<bool> ret = mService->configure(MQDescriptorSync<uint8_t>());
    ASSERT_TRUE(ret.isOk()) << ret.description();
    expectRead(path("from-nothing"), 1, false);
    Return<void> ping = mService->ping();
    ASSERT_TRUE(ping.isOk()) << ping.description();
}

// The queue belongs to the process that attached it: a process that
// attached none gets nothing from it, and the bytes stay for the owner.
TEST_P(QueueTest, AnotherProcessCannotTakeTheQueuedBytes) {
    const std::vector<uint8_t> bytes = pattern(64, 3);
    ASSERT_NO_FATAL_FAILURE(push(bytes));

    enum ChildExit { kRefused = 0, kTaken = 1, kNoService = 2, kTransportFailed = 3 };
    const std::string instance = GetParam();
    const std::string childPath = path("child.bin");
    const pid_t child = fork();
    ASSERT_GE(child, 0) << strerror(errno);
    if (child == 0) {
        sp<IZylvndhal> service = IZylvndhal::getService(instance);
        if (service == nullptr) _exit(kNoService);
        Return<bool> ret = service->request_read(childPath, static_cast<int32_t>(bytes.size()));
        if (!ret.isOk()) _exit(kTransportFailed);
        _exit(ret ? kTaken : kRefused);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) ASSERT_EQ(errno, EINTR) << strerror(errno);
    ASSERT_TRUE(WIFEXITED(status)) << "the child process ended with wait status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kRefused)
            << (WEXITSTATUS(status) == kTaken
                        ? "a process that attached no queue took this process's bytes"
                        : "the child process could not call the service");

    expectRead(path("owner.bin"), static_cast<int32_t>(bytes.size()), true);
    if (!sharesFiles()) return;
    EXPECT_FALSE(localFile(childPath).has_value());
    EXPECT_EQ(localFile(path("owner.bin")), text(bytes));
}

INSTANTIATE_TEST_SUITE_P(PerInstance, QueueTest, ::testing::ValuesIn(dropboxInstances()),
                         instanceTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(QueueTest);

}  // namespace
}  // namespace zylconformance
