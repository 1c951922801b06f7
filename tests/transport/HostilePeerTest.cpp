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
#include <sys/prctl.h>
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

// What a connection beyond a limit reads: the refusal frame's text, then the
// end of the stream; otherwise a text that says what it read instead.
std::string readRefusal(int fd) {
    const timeval patience = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    wire::FrameHeader header;
    if (recv(fd, &header, sizeof(header), MSG_WAITALL) != sizeof(header)) {
        return "<no frame: " + std::string(std::strerror(errno)) + ">";
    }
    if (header.magic != wire::kFrameMagic || header.code != wire::kRefusalCode ||
        header.payloadSize > wire::kMaxRefusalTextBytes || header.fdCount != 0 ||
        header.outOfLineSize != 0) {
        return "<not a refusal: code " + std::to_string(header.code) + ">";
    }
    std::string text(header.payloadSize, '\0');
    if (!text.empty() &&
        recv(fd, text.data(), text.size(), MSG_WAITALL) != static_cast<ssize_t>(text.size())) {
        return "<refusal cut short>";
    }
    char more;
    if (recv(fd, &more, 1, 0) > 0) return "<more after the refusal>";
    return text;
}

// Opens connections, each answering a ping, until the service refuses one;
// what the refused one was told (it and the others are then closed).
std::string connectUntilRefused(const std::string& path, int most) {
    std::vector<unique_fd> held;
    for (int i = 0; i < most; ++i) {
        held.push_back(connectTo(path));
        wire::FrameHeader ping;
        ping.code = wire::kPingCode;
        wire::FrameHeader answer;
        if (!held.back().ok() || !sendAll(held.back().get(), &ping, sizeof(ping)) ||
            recv(held.back().get(), &answer, sizeof(answer), MSG_PEEK | MSG_WAITALL) !=
                    sizeof(answer)) {
            return "<connection " + std::to_string(i) + " ended unanswered>";
        }
        if (answer.code != wire::kReplyCode) return readRefusal(held.back().get());
        std::vector<char> reply(sizeof(answer) + answer.payloadSize);
        recv(held.back().get(), reply.data(), reply.size(), MSG_WAITALL);
    }
    return "<never refused>";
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

// A uid of no one, that the hostile processes take (as root) to be another
// user than the ordinary client.
constexpr uid_t kHostileUid = 4321;

// Takes kHostileUid, keeping group root for the socket's mode.
void becomeHostileUser() {
    if (setgid(0) != 0 || setuid(kHostileUid) != 0) _exit(10);
}

// Forks count processes of kHostileUid that run body and then stay until
// this process ends, or exit when leave; returns once each has run it.
void forkHostileUsers(int count, bool leave, const std::function<void()>& body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        if (fork() != 0) continue;
        close(fds[0]);
        becomeHostileUser();
        // Set after setuid, which clears it; a parent gone already ends it too.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(11);
        body();
        const char done = 1;
        (void)!write(fds[1], &done, 1);
        if (leave) _exit(0);
        for (;;) pause();
    }
    close(fds[1]);
    char done;
    for (int i = 0; i < count && read(fds[0], &done, 1) == 1; ++i) {
    }
    close(fds[0]);
}

// processes processes of another uid, each holding up to count connections.
std::function<void()> oneUserFlood(std::string path, int processes, int count) {
    return [path, processes, count] {
        forkHostileUsers(processes, false, idleConnections(path, count));
    };
}

// makers processes of another uid each connect count times, pass the
// connections to this process (SCM_RIGHTS) and exit; this one, of that uid
// too, then opens own connections of its own.
std::function<void()> passedToOneHolder(std::string path, int makers, int count, int own) {
    return [path, makers, count, own] {
        becomeHostileUser();
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return;
        forkHostileUsers(makers, true, [&] {
            std::vector<int> fds;
            for (int i = 0; i < count; ++i) fds.push_back(connectTo(path).release());
            std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
            char byte = 0;
            iovec part = {&byte, 1};
            msghdr message = {};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
            sendmsg(pair[1], &message, 0);
        });
        // What the makers sent stays open here after they have gone.
        static std::vector<unique_fd> held;
        for (int i = 0; i < makers; ++i) {
            std::vector<char> control(CMSG_SPACE(sizeof(int) * count));
            char byte;
            iovec part = {&byte, 1};
            msghdr message = {};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            if (recvmsg(pair[0], &message, MSG_CMSG_CLOEXEC) < 0) return;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
                const size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (size_t j = 0; j < fds; ++j) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(c) + j * sizeof(int), sizeof(fd));
                    held.emplace_back(fd);
                }
            }
        }
        idleConnections(path, own)();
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
    /** Whether the peer takes another uid than the ordinary client's (only root can). */
    bool needsRoot = false;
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
        {"64 processes of one uid holding 64 connections each",
         {},
         [](const std::string& path) { return oneUserFlood(path, 64, 64); },
         "(uid 4321): that user has 1024 connections open, the limit per user",
         true,
         0,
         true},
        {"4096 connections passed to one holder by exited makers",
         {},
         [](const std::string& path) { return passedToOneHolder(path, 64, 64, 1); },
         "(uid 4321): that user has 1024 connections open, the limit per user",
         true,
         0,
         true},
        {"passed connections stay counted to the processes that made them",
         {},
         [](const std::string& path) { return passedToOneHolder(path, 4, 64, 65); },
         "refusing a connection from pid {pid} (uid 4321): that process has 64 connections open",
         true,
         0,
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
    if (peer.needsRoot && geteuid() != 0) GTEST_SKIP() << "only root can give a child another uid";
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
    if (peer.budgetBytes != 0) {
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
    if (peer.budgetBytes != 0 && kFreedMemoryReturns) {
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
    // A process of its own: 4 connections fit, the 5th is refused and told so.
    const int refused = waitClient(forkClient([path] {
        std::vector<unique_fd> fds;
        for (int i = 0; i < 5; ++i) fds.push_back(connectTo(path));
        return readRefusal(fds.back().get()) == "4 connections from this process" ? 0 : 1;
    }));
    EXPECT_EQ(refused, 0);
    EXPECT_NE(mService->log().find("that process has 4 connections open"), std::string::npos)
            << mService->log();

    hold().release();
    EXPECT_EQ(held.get(), 4000);
    EXPECT_TRUE(mProxy->ping().isOk());
}

// A connection beyond a limit reads one frame naming the limit, then the end.
struct Refusal {
    const char* name;
    std::vector<std::string> serviceArguments;
    const char* told;
    const char* logged;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

const Refusal kRefusals[] = {
        {"per process",
         {"--max-per-process", "3"},
         "3 connections from this process",
         "that process has 3 connections open, the limit per process"},
        {"per uid",
         {"--max-per-uid", "3", "--max-per-process", "100"},
         "3 connections from this user",
         "that user has 3 connections open, the limit per user"},
        {"in all",
         {"--max-connections", "3", "--max-per-process", "100"},
         "3 connections in all",
         "3 connections are open, the limit"},
};

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, TellsTheLimitBeforeClosing) {
    std::vector<std::string> arguments = {"--echo"};
    for (const std::string& argument : GetParam().serviceArguments) arguments.push_back(argument);
    ServiceProcess service("refusal", arguments);
    ASSERT_TRUE(service.waitUntilServing()) << service.log();
    EXPECT_EQ(connectUntilRefused(service.socketPath(), 10), GetParam().told);
    EXPECT_NE(service.log().find(GetParam().logged), std::string::npos) << service.log();
    EXPECT_NE(service.log().find("refusing a connection from pid " + std::to_string(getpid()) +
                                 " (uid " + std::to_string(getuid()) + ")"),
              std::string::npos)
            << service.log();
}

INSTANTIATE_TEST_SUITE_P(Limits, RefusalTest, ::testing::ValuesIn(kRefusals), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    return name;
});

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
