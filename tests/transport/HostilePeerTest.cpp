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

#include "RawPeer.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
namespace wire = ::android::hardware::details;
using Clock = std::chrono::steady_clock;

constexpr auto kGenerousWait = std::chrono::seconds(60);

// AddressSanitizer keeps freed memory in quarantine and shadow pages of its
// own: what goes back to the system is then its allocator's business, and
// each byte of a frame costs an eighth more.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
constexpr bool kFreedMemoryReturns = !kAddressSanitizer;
constexpr size_t kShadowBytesPerByte8 = kAddressSanitizer ? 1 : 0;

// ThreadSanitizer keeps shadow memory for every page the service touches:
// its RSS then tells nothing of what the frame budget let in.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRssFollowsTheBudget = false;
#else
constexpr bool kRssFollowsTheBudget = true;
#endif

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

// count connections that send pings as fast as the service reads them and
// never read a reply; ready once no connection can send more.
std::function<void()> unreadPipelinedPings(std::string path, int count) {
    return [path, count] {
        static std::vector<unique_fd> held;
        for (int i = 0; i < count; ++i) held.push_back(connectTo(path));
        pipelinePingsUntilFull(held);
    };
}

// count connections that each send the header of a frame of size
// out-of-line bytes and nothing after it.
std::function<void()> parkedHeaders(std::string path, int count, uint32_t size) {
    return [path, count, size] {
        static std::vector<unique_fd> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(connectTo(path));
            sendHeader(held.back().get(), 2, 0, size);
        }
    };
}

// count connections, each beginning a frame of 32 MiB with sent bytes at
// once, then one byte a second.
std::function<void()> trickledLargeFrames(std::string path, int count, size_t sent) {
    return [path, count, sent] {
        static std::vector<unique_fd> held;
        const uint32_t size = 32u << 20;
        void* zeros = mmap(nullptr, sent, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::vector<std::thread> senders;
        for (int i = 0; i < count; ++i) {
            held.push_back(connectTo(path));
            senders.emplace_back([socket = held.back().get(), zeros, sent, size] {
                sendHeader(socket, 2, 0, size);
                sendAll(socket, zeros, sent);
            });
        }
        for (std::thread& sender : senders) sender.join();
        std::thread([] {
            const uint8_t byte = 0;
            for (bool sending = true; sending;) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                for (const unique_fd& fd : held) sending = sendAll(fd.get(), &byte, 1) && sending;
            }
        }).detach();
    };
}

// What each of 4 trickled frames sends at once so that, with their read
// windows, they leave less room than a 1 MiB call needs of a 65 MiB budget.
constexpr size_t kTrickleBudgetMiB = 65;
constexpr size_t kTrickledBytes =
        ((kTrickleBudgetMiB << 20) - (kTrickleBudgetMiB << 20) / 16 - (size_t{2} << 20)) / 4;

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
    /** Bytes the ordinary client writes in each call. */
    size_t victimWriteBytes = 1000;
    /**
     * The ordinary client's calls go before the service's line is looked
     * for: the peer holds what it holds until then (or, with cutWhileServed,
     * until those calls make the service cut it).
     */
    bool servedWhileItHolds = false;
    bool cutWhileServed = false;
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
        {"16 connections that pipeline pings and never read",
         {},
         [](const std::string& path) { return unreadPipelinedPings(path, 16); },
         "did not take its reply by its deadline; the peer is pid {pid} (uid",
         true,
         0,
         1000,
         true},
        {"4 headers of 64 MiB with no bytes after",
         {},
         [](const std::string& path) { return parkedHeaders(path, 4, 64u << 20); },
         nullptr,
         true,
         0,
         size_t{1} << 20,
         true},
        {"4 large frames trickled slowly",
         {"--frame-budget-mib", std::to_string(kTrickleBudgetMiB)},
         [](const std::string& path) { return trickledLargeFrames(path, 4, kTrickledBytes); },
         "frame too slow for the budget others wait for (under 4096 KiB/s); the peer is pid {pid}",
         true,
         0,
         size_t{1} << 20,
         true,
         true},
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
        std::vector<uint8_t> bytes(GetParam().victimWriteBytes, 0x5a);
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

    std::string logged = peer.logged != nullptr ? peer.logged : "";
    const size_t at = logged.find("{pid}");
    if (at != std::string::npos) logged.replace(at, 5, std::to_string(hostile.pid()));
    if (peer.servedWhileItHolds) {
        expectServed(mProxy, "while it holds");
        if (!logged.empty()) {
            const bool cut = mService->log().find(logged) != std::string::npos;
            EXPECT_EQ(cut, peer.cutWhileServed) << mService->log();
        }
    }
    if (!logged.empty()) {
        EXPECT_TRUE(waitForLog(logged)) << "no \"" << logged << "\" in:\n" << mService->log();
    }
    size_t peakRss = 0;
    if (peer.budgetBytes != 0) {
        // Until the frames the budget lets in are nearly whole, then a while more.
        const size_t large = peer.budgetBytes - peer.budgetBytes / 16;
        const size_t admitted = large / ((64u << 20) + sizeof(wire::FrameHeader)) * (64u << 20);
        peakRss = waitForRss([&](size_t rss) { return rss >= startRss + admitted * 9 / 10; });
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peakRss = std::max(peakRss, rssBytes(mService->pid()));
        }
        if (kRssFollowsTheBudget) {
            const size_t shadow = peer.budgetBytes / 8 * kShadowBytesPerByte8;
            EXPECT_LT(peakRss, peer.budgetBytes + shadow + (32u << 20));
        }
    }

    expectServed(mProxy, "during");
    if (peer.newClientServed) {
        EXPECT_EQ(newClient(), 0);
    }

    hostile.stop();
    if (peer.budgetBytes != 0 && kFreedMemoryReturns && kRssFollowsTheBudget) {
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
