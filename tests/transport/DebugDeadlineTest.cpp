// debug() against the real service process when its caller does not read:
// the dump never holds a transport thread, a slow reader gets the start of
// it, and every kind of fd that is read gets all of it.
#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Patience.h"
#include "ServiceProcess.h"

namespace zyltest {
namespace {

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::hidl_handle;
using ::android::hardware::Return;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

// Only a hang guard: what is waited for happens within a second or two.
const auto kPatience = zyltest::patience();
constexpr int kHeldDumps = 32;
// Enough for a dump that a slow reader cannot take within the deadline.
// As many as the host's operator keeps.
constexpr int kManyCampaigns = 64;

/** A handle with a duplicate of fd, closed with the handle; the caller keeps fd. */
hidl_handle lend(int fd) {
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    EXPECT_GE(handle->data[0], 0) << strerror(errno);
    hidl_handle lent;
    lent.setTo(handle, /*shouldOwn=*/true);
    return lent;
}

/** Both ends of a pipe. */
struct Pipe {
    unique_fd read;
    unique_fd write;
};

Pipe makePipe() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0) << strerror(errno);
    return {unique_fd(ends[0]), unique_fd(ends[1])};
}

/** Fills the pipe to the brim; its write end is left blocking, as a caller's would be. */
size_t fill(const Pipe& pipe) {
    const int flags = fcntl(pipe.write.get(), F_GETFL);
    fcntl(pipe.write.get(), F_SETFL, flags | O_NONBLOCK);
    const std::string filler(4096, 'f');
    size_t total = 0;
    ssize_t put;
    while ((put = write(pipe.write.get(), filler.data(), filler.size())) > 0) total += put;
    EXPECT_EQ(errno, EAGAIN);
    fcntl(pipe.write.get(), F_SETFL, flags);
    return total;
}

/**
 * Reads fd until every writer has closed it, taking at most chunk bytes
 * and pausing between reads; nothing when that takes longer than kPatience.
 */
std::optional<std::string> readToEnd(int fd, size_t chunk = 65536,
                                     std::chrono::milliseconds pause = {}) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::string text;
    std::vector<char> buffer(chunk);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got == 0) return text;
        if (got < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "read: " << strerror(errno);
            return std::nullopt;
        }
        text.append(buffer.data(), got);
        std::this_thread::sleep_for(pause);
    }
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class DebugDeadlineTest : public testing::Test {
  protected:
    void SetUp() override {
        useTestSocketDir();
        mService = std::make_unique<ServiceProcess>(std::vector<std::string>{});
        ASSERT_TRUE(mService->waitUntilServing()) << mService->err();
        mProxy = IZylvndhal::getService("default");
        ASSERT_NE(mProxy, nullptr);
    }

    /** Campaigns with long collector lists (2 KB each) make the dump longer than a pipe holds. */
    // The operator keeps serials and collector lists of 256 bytes; control
    // bytes, which the dump shows as \xHH, make the most of them.
    void makeTheDumpLong(int campaigns) {
        std::string collectors;
        while (collectors.size() + 2 <= 256)
            collectors += (collectors.empty() ? "" : ",") + std::string("\x01");
        for (int i = 0; i < campaigns; ++i) {
            std::string serial = "SN" + std::to_string(i);
            serial.resize(256, '\x02');
            ASSERT_EQ(mProxy->set_vnd_data("startCamp", serial + ";" + collectors), 0);
        }
    }

    /** The whole default dump, as a memory file (which never makes it wait) takes it. */
    std::string wholeDump() {
        unique_fd file(memfd_create("whole-dump", MFD_CLOEXEC));
        EXPECT_TRUE(mProxy->debug(lend(file.get()), {}).isOk());
        std::string text(static_cast<size_t>(lseek(file.get(), 0, SEEK_END)), '\0');
        EXPECT_EQ(pread(file.get(), text.data(), text.size(), 0), ssize_t(text.size()));
        return text;
    }

    std::unique_ptr<ServiceProcess> mService;
    sp<IZylvndhal> mProxy;
};

// Each call hands over a pipe that is full and never read. With 4 transport
// threads, a service that waited for those readers would answer nothing else.
TEST_F(DebugDeadlineTest, DumpsIntoFullPipesDelayNoOtherCall) {
    std::vector<Pipe> pipes;
    std::vector<size_t> fillers;
    for (int i = 0; i < kHeldDumps; ++i) {
        pipes.push_back(makePipe());
        fillers.push_back(fill(pipes.back()));
    }
    std::atomic<int> answered{0};
    std::vector<std::thread> dumps;
    for (const Pipe& pipe : pipes) {
        dumps.emplace_back([&, fd = pipe.write.get()] {
            if (mProxy->debug(lend(fd), {}).isOk()) ++answered;
        });
    }

    auto others = std::async(std::launch::async, [&] {
        return mProxy->ping().isOk() &&
               mProxy->update_vendor_dropbox("/shared/1503/served", true).withDefault(-1) == 0;
    });
    const bool servedInTime = others.wait_for(kPatience) == std::future_status::ready;
    // A service that hangs is killed, so that the calls end and the test can.
    if (!servedInTime) mService->stop(SIGKILL);
    EXPECT_TRUE(servedInTime) << "ping and mkdir waited for the dumps";
    EXPECT_TRUE(others.get());
    for (std::thread& dump : dumps) dump.join();
    EXPECT_EQ(answered, kHeldDumps);
    if (!servedInTime) return;

    EXPECT_TRUE(mService->waitForErr("debug: the reader took 0 of the dump's"));
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (occurrences(mService->err(), "debug: the reader took 0 of the dump's") < kHeldDumps &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(occurrences(mService->err(), "debug: the reader took 0 of the dump's"),
              size_t{kHeldDumps})
            << mService->err();
    // The service lets every pipe go: once ours are closed the readers see the end,
    // after the filler and nothing else.
    for (size_t i = 0; i < pipes.size(); ++i) {
        pipes[i].write.reset();
        std::optional<std::string> text = readToEnd(pipes[i].read.get());
        ASSERT_TRUE(text.has_value()) << "the service still holds pipe " << i;
        EXPECT_EQ(text->size(), fillers[i]);
    }
    EXPECT_TRUE(mProxy->ping().isOk());
}

TEST_F(DebugDeadlineTest, ASlowReaderGetsTheStartOfTheDumpAndAWarning) {
    makeTheDumpLong(kManyCampaigns);
    const std::string whole = wholeDump();
    ASSERT_GT(whole.size(), size_t{kManyCampaigns} * 1500);

    Pipe pipe = makePipe();
    ASSERT_GT(fcntl(pipe.write.get(), F_SETPIPE_SZ, 4096), 0) << strerror(errno);
    ASSERT_TRUE(mProxy->debug(lend(pipe.write.get()), {}).isOk());
    pipe.write.reset();
    // About 20 KB a second, far less than the dump within its deadline.
    std::optional<std::string> got =
            readToEnd(pipe.read.get(), 1024, std::chrono::milliseconds(50));
    ASSERT_TRUE(got.has_value()) << "the service did not let the pipe go";
    EXPECT_FALSE(got->empty());
    EXPECT_LT(got->size(), whole.size());
    EXPECT_EQ(whole.compare(0, got->size(), *got), 0) << "not the start of the dump";
    EXPECT_TRUE(mService->waitForErr("debug: the reader took " + std::to_string(got->size()) +
                                     " of the dump's " + std::to_string(whole.size()) + " bytes"))
            << mService->err();
}

// The transport tests' service does not ignore SIGPIPE, as many processes
// do not: a dump that meets a reader who has left must fail with a warning,
// not end the process.
TEST(DebugReaderLeftTest, ADumpWhoseReaderLeavesFailsWithAWarning) {
    ServiceProcess service("debug-reader-left", {});
    sp<IZylvndhal> proxy = IZylvndhal::getService(service.instance());
    ASSERT_NE(proxy, nullptr) << service.log();

    Pipe pipe = makePipe();
    fill(pipe);
    ASSERT_TRUE(proxy->debug(lend(pipe.write.get()), {}).isOk());
    pipe.read.reset();
    EXPECT_TRUE(service.waitForErr("debug: cannot write the dump")) << service.log();
    EXPECT_TRUE(proxy->ping().isOk()) << service.log();
}

/** An fd to hand to debug() and how the test reads what reached it. */
struct Destination {
    unique_fd lent;
    // Runs beside the call, and on after it; the whole text, or nothing.
    std::function<std::optional<std::string>()> read;
    // Bytes it takes without a reader; 0 for a file, which takes any number.
    size_t holds = 0;
};

// The destinations' buffers are made as small as the kernel allows, so a
// dump that overflows them many times over is still small: the reader
// must keep up with the call's deadline, not with a large volume within it.
constexpr int kSmallBuffer = 4096;

// What a socket pair holds from writer to reader: the writer's send buffer
// and the reader's receive buffer.
size_t socketHolds(int writer, int reader) {
    int sent = 0;
    int received = 0;
    socklen_t size = sizeof(int);
    EXPECT_EQ(getsockopt(writer, SOL_SOCKET, SO_SNDBUF, &sent, &size), 0);
    size = sizeof(int);
    EXPECT_EQ(getsockopt(reader, SOL_SOCKET, SO_RCVBUF, &received, &size), 0);
    return static_cast<size_t>(sent) + static_cast<size_t>(received);
}

struct DestinationCase {
    const char* name;
    std::function<Destination()> make;
    // A file takes the whole dump before the call returns.
    bool readAfterTheCall = false;
};

// gtest names a case by it rather than by its bytes.
void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << c.name;
}

const DestinationCase kDestinations[] = {
        {"Pipe",
         [] {
             auto pipe = std::make_shared<Pipe>(makePipe());
             const int holds = fcntl(pipe->write.get(), F_SETPIPE_SZ, kSmallBuffer);
             EXPECT_GT(holds, 0) << strerror(errno);
             unique_fd lent(std::move(pipe->write));
             return Destination{std::move(lent), [pipe] { return readToEnd(pipe->read.get()); },
                                static_cast<size_t>(holds)};
         }},
        {"StreamSocket",
         [] {
             int pair[2] = {-1, -1};
             EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
             for (int end : pair) {
                 EXPECT_EQ(setsockopt(end, SOL_SOCKET, SO_SNDBUF, &kSmallBuffer, sizeof(int)), 0);
                 EXPECT_EQ(setsockopt(end, SOL_SOCKET, SO_RCVBUF, &kSmallBuffer, sizeof(int)), 0);
             }
             auto reader = std::make_shared<unique_fd>(pair[0]);
             const size_t holds = socketHolds(pair[1], pair[0]);
             return Destination{unique_fd(pair[1]), [reader] { return readToEnd(reader->get()); },
                                holds};
         }},
        {"FileInTmp",
         [] {
             unique_fd file(open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
             EXPECT_TRUE(file.ok()) << strerror(errno);
             auto reader = std::make_shared<unique_fd>(dup(file.get()));
             return Destination{std::move(file), [reader]() -> std::optional<std::string> {
                                    // Files take the dump before the call returns.
                                    std::string text(lseek(reader->get(), 0, SEEK_END), '\0');
                                    if (pread(reader->get(), text.data(), text.size(), 0) !=
                                        ssize_t(text.size())) {
                                        return std::nullopt;
                                    }
                                    return text;
                                }};
         },
         /*readAfterTheCall=*/true},
};

class DebugDestinationTest : public DebugDeadlineTest,
                             public testing::WithParamInterface<DestinationCase> {};

// The dump is longer than a pipe or a socket buffer holds; a reader that
// keeps up gets all of it, though the call does not wait for it.
TEST_P(DebugDestinationTest, AReaderThatKeepsUpGetsTheWholeDump) {
    makeTheDumpLong(30);
    const std::string whole = wholeDump();
    Destination destination = GetParam().make();
    EXPECT_GT(whole.size(), 2 * destination.holds) << "the dump would fit the buffers";
    std::optional<std::string> got;
    std::thread reader;
    if (!GetParam().readAfterTheCall) reader = std::thread([&] { got = destination.read(); });
    const Return<void> call = mProxy->debug(lend(destination.lent.get()), {});
    destination.lent.reset();
    if (GetParam().readAfterTheCall) got = destination.read();
    if (reader.joinable()) reader.join();
    EXPECT_TRUE(call.isOk()) << call.description();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), whole.size());
    EXPECT_TRUE(*got == whole);
    EXPECT_EQ(mService->err().find("debug: the reader took"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DebugDestinationTest, testing::ValuesIn(kDestinations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zyltest
