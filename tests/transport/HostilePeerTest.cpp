// Peers that try to wear the service down, each in a process of its own:
// what the service must do about it, and an ordinary client served all the
// while.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/TransportLimits.h>
#include <hidl/transport/Wire.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sanitizers.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
namespace wire = ::android::hardware::details;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerousWait = std::chrono::seconds(60);

// AddressSanitizer keeps freed memory in quarantine and shadow pages of its
// own: what goes back to the system is then its allocator's business.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreedMemoryReturns = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFreedMemoryReturns = false;
#else
constexpr bool kFreedMemoryReturns = true;
#endif
#else
constexpr bool kFreedMemoryReturns = true;
#endif

unique_fd connectTo(const std::string& path) {
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        return unique_fd();
    }
    return fd;
}

bool sendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

void sendHeader(int fd, uint32_t code, uint32_t payloadSize, uint32_t outOfLineSize) {
    wire::FrameHeader header;
    header.code = code;
    header.payloadSize = payloadSize;
    header.outOfLineSize = outOfLineSize;
    sendAll(fd, &header, sizeof(header));
}

// A process that does its abuse, says so, and keeps what it holds until killed.
class HostileProcess {
  public:
    explicit HostileProcess(const std::function<void()>& abuse) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        mReady.reset(fds[0]);
        unique_fd tell(fds[1]);
        mPid = fork();
        if (mPid == 0) {
            mReady.reset();
            abuse();
            const char done = 1;
            (void)!write(tell.get(), &done, 1);
            for (;;) pause();
        }
    }
    ~HostileProcess() { stop(); }

    pid_t pid() const { return mPid; }
    bool waitReady() {
        pollfd ready = {mReady.get(), POLLIN, 0};
        return poll(&ready, 1, 60000) == 1;
    }
    void stop() {
        if (mPid <= 0) return;
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

  private:
    pid_t mPid = -1;
    unique_fd mReady;
};

// Opens count connections and sends nothing on them.
std::function<void()> idleConnections(std::string path, int count) {
    return [path, count] {
        static std::vector<unique_fd> held;
        for (int i = 0; i < count; ++i) held.push_back(connectTo(path));
    };
}

// Begins a frame of 100 payload bytes, then sends one byte a second.
std::function<void()> trickledFrame(std::string path) {
    return [path] {
        static unique_fd fd;
        fd = connectTo(path);
        sendHeader(fd.get(), 1, 100, 0);
        std::thread([] {
            const uint8_t byte = 0;
            while (sendAll(fd.get(), &byte, 1))
                std::this_thread::sleep_for(std::chrono::seconds(1));
        }).detach();
    };
}

// count connections, each sending all but the last byte of a frame of size
// out-of-line bytes; what the service does not read waits in the sockets.
std::function<void()> stalledLargeFrames(std::string path, int count, uint32_t size) {
    return [path, count, size] {
        // Zero pages: sending them commits no memory here.
        void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        for (int i = 0; i < count; ++i) {
            std::thread([path, size, bytes] {
                unique_fd fd = connectTo(path);
                sendHeader(fd.get(), 2, 0, size);
                sendAll(fd.get(), bytes, size - 1);
                for (;;) pause();
            }).detach();
        }
    };
}

size_t rssBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) << 10;
    }
    return 0;
}

struct HostilePeer {
    const char* name;
    std::vector<std::string> serviceArguments;
    std::function<std::function<void()>(const std::string& socketPath)> abuse;
    /** The service's line about it; "{pid}" stands for the peer's pid. */
    const char* logged;
    /** Whether a client that connects while it goes on is served (not at the total limit). */
    bool newClientServed = true;
    /** Frame budget whose memory the peer tries to exceed; 0: not a memory abuse. */
    size_t budgetBytes = 0;
};

void PrintTo(const HostilePeer& peer, std::ostream* out) {
    *out << peer.name;
}

const HostilePeer kHostilePeers[] = {
        {"1000 idle connections from one process",
         {},
         [](const std::string& path) { return idleConnections(path, 1000); },
         "refusing a connection from pid {pid} (uid"},
        {"idle connections past the total limit",
         {"--max-connections", "40", "--max-per-process", "1000"},
         [](const std::string& path) { return idleConnections(path, 100); },
         "40 connections are open, the limit",
         false},
        {"a frame trickled one byte a second",
         {},
         [](const std::string& path) { return trickledFrame(path); },
         "frame stalled"},
        {"64 frames of 64 MiB held one byte short",
         {"--max-per-process", "100"},
         [](const std::string& path) { return stalledLargeFrames(path, 64, 64u << 20); },
         nullptr,
         true,
         wire::ServerLimits().frameBudgetBytes},
};

class HostilePeerTest : public TransportTest, public ::testing::WithParamInterface<HostilePeer> {
  protected:
    HostilePeerTest() : TransportTest(argumentsOf(GetParam())) {}

    static std::vector<std::string> argumentsOf(const HostilePeer& peer) {
        // The real service object, behind the transport under attack.
        return peer.serviceArguments;
    }

    // An ordinary client's calls, on the connection it already has.
    void expectServed(const sp<IZylvndhal>& proxy, const std::string& when) {
        EXPECT_TRUE(proxy->ping().isOk()) << when;
        std::vector<uint8_t> bytes(1000, 0x5a);
        Return<bool> written = proxy->write_data_to_vendor_dropbox("/shared/1503/ordinary.bin",
                                                                   bytes, bytes.size());
        EXPECT_TRUE(written.isOk() && written) << when << ": " << written.description();
    }

    // An ordinary client process that connects now.
    int newClient() {
        return waitClient(forkClient([] {
            sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
            return proxy != nullptr && proxy->ping().isOk() ? 0 : 1;
        }));
    }

    bool waitForLog(const std::string& text) {
        for (const auto end = Clock::now() + kGenerousWait; Clock::now() < end;) {
            if (mService->log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Waits until the service's RSS meets condition; the last sample.
    size_t waitForRss(const std::function<bool(size_t)>& condition) {
        size_t rss = rssBytes(mService->pid());
        for (const auto end = Clock::now() + kGenerousWait;
             Clock::now() < end && !condition(rss);) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            rss = rssBytes(mService->pid());
        }
        return rss;
    }
};

TEST_P(HostilePeerTest, IsContainedWhileOthersAreServed) {
    const HostilePeer& peer = GetParam();
    expectServed(mProxy, "before");
    const size_t startRss = rssBytes(mService->pid());

    HostileProcess hostile(peer.abuse(mService->socketPath()));
    ASSERT_GT(hostile.pid(), 0);
    ASSERT_TRUE(hostile.waitReady());

    if (peer.logged != nullptr) {
        std::string logged = peer.logged;
        const size_t at = logged.find("{pid}");
        if (at != std::string::npos) logged.replace(at, 5, std::to_string(hostile.pid()));
        EXPECT_TRUE(waitForLog(logged)) << "no \"" << logged << "\" in:\n" << mService->log();
    }
    size_t peakRss = 0;
    // ThreadSanitizer's shadow memory grows with every byte the service
    // touches: its RSS then says nothing about the frame budget.
    if (peer.budgetBytes != 0 && !kThreadSanitizer) {
        // Until the frames the budget lets in are nearly whole, then a while more.
        const size_t large = peer.budgetBytes - peer.budgetBytes / 16;
        const size_t admitted = large / ((64u << 20) + sizeof(wire::FrameHeader)) * (64u << 20);
        peakRss = waitForRss([&](size_t rss) { return rss >= startRss + admitted * 9 / 10; });
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peakRss = std::max(peakRss, rssBytes(mService->pid()));
        }
        EXPECT_LT(peakRss, peer.budgetBytes + (32u << 20));
    }

    expectServed(mProxy, "during");
    if (peer.newClientServed) {
        EXPECT_EQ(newClient(), 0);
    }

    hostile.stop();
    if (peer.budgetBytes != 0 && kFreedMemoryReturns && !kThreadSanitizer) {
        const size_t after = waitForRss([&](size_t rss) { return rss <= startRss + (16u << 20); });
        EXPECT_LE(after, startRss + (16u << 20));
        std::cout << "service RSS: " << (startRss >> 10) << " KiB at start, " << (peakRss >> 10)
                  << " KiB at most while held, " << (after >> 10) << " KiB after they closed\n";
    }
    expectServed(mProxy, "after");
    // The service sees the peer's connections end as it reads them: wait for room.
    bool served = false;
    for (const auto end = Clock::now() + kGenerousWait; Clock::now() < end && !served;) {
        served = newClient() == 0;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served);
}

INSTANTIATE_TEST_SUITE_P(Peers, HostilePeerTest, ::testing::ValuesIn(kHostilePeers),
                         [](const auto& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

// With its only pool thread in a call, the service still refuses a
// connection beyond a limit at once.
class BusyServiceTest : public TransportTest {
  protected:
    BusyServiceTest() : TransportTest({"--echo", "--threads", "1", "--max-per-process", "4"}) {}
};

TEST_F(BusyServiceTest, LimitsHoldWhileEveryPoolThreadIsInACall) {
    std::future<int32_t> held = std::async(std::launch::async, [this] {
        return mProxy->set_vnd_data("hold", "").withDefault(-1);
    });
    ASSERT_TRUE(hold().waitForArrival());

    const std::string path = mService->socketPath();
    // A process of its own: 4 connections fit, the 5th is refused.
    const int refused = waitClient(forkClient([path] {
        std::vector<unique_fd> fds;
        for (int i = 0; i < 5; ++i) fds.push_back(connectTo(path));
        char byte;
        return recv(fds.back().get(), &byte, 1, 0) <= 0 ? 0 : 1;
    }));
    EXPECT_EQ(refused, 0);
    EXPECT_NE(mService->log().find("that process has 4 connections open"), std::string::npos)
            << mService->log();

    hold().release();
    EXPECT_EQ(held.get(), 4000);
    EXPECT_TRUE(mProxy->ping().isOk());
}

// A socket directory that someone else could change: the service refuses it.
struct HostileDirectory {
    const char* name;
    std::function<void(const std::string& dir)> prepare;
    const char* logged;
    bool needsRoot = false;
};

void PrintTo(const HostileDirectory& dir, std::ostream* out) {
    *out << dir.name;
}

const HostileDirectory kHostileDirectories[] = {
        {"writable by its group", [](const std::string& dir) { chmod(dir.c_str(), 0775); },
         "may be written by its group or others"},
        {"writable by others", [](const std::string& dir) { chmod(dir.c_str(), 0757); },
         "may be written by its group or others"},
        {"owned by another uid",
         [](const std::string& dir) { EXPECT_EQ(chown(dir.c_str(), 4321, 4321), 0); },
         "belongs to uid 4321", true},
        {"a link to a sound directory",
         [](const std::string& dir) {
             const std::string target = dir + "-target";
             mkdir(target.c_str(), 0755);
             rmdir(dir.c_str());
             EXPECT_EQ(symlink(target.c_str(), dir.c_str()), 0);
         },
         "not a link"},
};

class HostileDirectoryTest : public TransportTest,
                             public ::testing::WithParamInterface<HostileDirectory> {};

TEST_P(HostileDirectoryTest, IsRefusedAndTheServiceExitsWithStatus1) {
    if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "only root can give a uid away";
    const std::string dir = "/tmp/hostile-sockets";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    GetParam().prepare(dir);

    ServiceProcess refused("hostile", {"--socket-dir", dir});
    const int status = refused.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(refused.log().find(GetParam().logged), std::string::npos) << refused.log();
    struct stat socket = {};
    EXPECT_NE(lstat((dir + "/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-hostile").c_str(),
                    &socket),
              0);
    // The service on a sound directory goes on.
    EXPECT_TRUE(mProxy->ping().isOk());
}

INSTANTIATE_TEST_SUITE_P(Directories, HostileDirectoryTest,
                         ::testing::ValuesIn(kHostileDirectories), [](const auto& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

TEST(SocketDirectoryTest, AMissingOneIsMadeWithMode0755) {
    const std::string dir = "/tmp/new-sockets";
    umask(077);
    ServiceProcess service("fresh", {"--echo", "--socket-dir", dir});
    std::string socket = dir + "/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-fresh";
    EXPECT_TRUE(waitForFile(socket, 60000)) << service.log();
    struct stat made = {};
    ASSERT_EQ(stat(dir.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0755u);
    struct stat lock = {};
    ASSERT_EQ(stat((socket + ".lock").c_str(), &lock), 0);
    EXPECT_EQ(lock.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace zyltest
