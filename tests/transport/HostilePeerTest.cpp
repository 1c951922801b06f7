// Peers that try to wear the service down, each in a process of its own:
// what the service must do about it, and an ordinary client served all the
// while.
#include <android-base/scopeguard.h>
#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmq/MessageQueue.h>
#include <gtest/gtest.h>
#include <hidl/TransportLimits.h>
#include <hidl/transport/FrameIo.h>
#include <hidl/transport/Wire.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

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

#include "ChildProcess.h"
#include "DumpReader.h"
#include "Files.h"
#include "MethodCodes.h"
#include "Patience.h"
#include "RawPeer.h"
#include "Sanitizers.h"
#include "ServiceLines.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::base::unique_fd;
using zyltest::ChildProcess;
namespace wire = ::android::hardware::details;
using Clock = std::chrono::steady_clock;
using ByteQueue =
        ::android::hardware::MessageQueue<uint8_t, ::android::hardware::kSynchronizedReadWrite>;
namespace zylvndhal = ::vendor::tevo::hardware::zylvndhal::V1_0::details;

// Three times the patience: these waits outlast the transport's own deadlines.
const auto kGenerousWait = 3 * zyltest::patience();

// AddressSanitizer keeps freed memory in quarantine and shadow pages of its
// own: what goes back to the system is then its allocator's business, and
// each byte of a frame costs an eighth more.
constexpr bool kFreedMemoryReturns = !kAddressSanitizer;
constexpr size_t kShadowBytesPerByte8 = kAddressSanitizer ? 1 : 0;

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
        // A refused connection may be closed before the ping goes: its refusal is there all the
        // same.
        if (held.back().ok()) (void)sendAll(held.back().get(), &ping, sizeof(ping));
        if (!held.back().ok() || recv(held.back().get(), &answer, sizeof(answer),
                                      MSG_PEEK | MSG_WAITALL) != sizeof(answer)) {
            return "<connection " + std::to_string(i) + " ended unanswered>";
        }
        if (answer.code != wire::kReplyCode) return readRefusal(held.back().get());
        std::vector<char> reply(sizeof(answer) + answer.payloadSize);
        recv(held.back().get(), reply.data(), reply.size(), MSG_WAITALL);
    }
    return "<never refused>";
}

// A process that does its abuse, says so, and keeps what it holds until killed.
std::function<void(int channel)> abuseThenHold(std::function<void()> abuse) {
    return [abuse](int channel) {
        abuse();
        zyltest::holdAfterTelling(channel);
    };
}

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
// payload bytes; what the service does not read waits in the sockets.
std::function<void()> stalledLargeFrames(std::string path, int count, uint32_t size) {
    return [path, count, size] {
        // Zero pages: sending them commits no memory here.
        void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        for (int i = 0; i < count; ++i) {
            std::thread([path, size, bytes] {
                unique_fd fd = connectTo(path);
                sendHeader(fd.get(), 2, size, 0);
                sendAll(fd.get(), bytes, size - 1);
                for (;;) pause();
            }).detach();
        }
    };
}

// A write of vectorBytes whose vector goes in a memfd, as a proxy sends it:
// the stream's bytes and the memfd. Its length argument is not the
// vector's, so the service answers false, having mapped the memfd.
std::pair<std::vector<uint8_t>, unique_fd> longVectorWrite(size_t vectorBytes) {
    ::android::hardware::hidl_vec<uint8_t> bytes;
    bytes.resize(vectorBytes);
    std::memset(bytes.data(), 0x5a, bytes.size());
    wire::WireWriter payload;
    payload.writeString("/shared/1503/mapped.bin");
    payload.writeByteVector(bytes);
    payload.writeUint32(1);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    unique_fd sender(pair[0]), receiver(pair[1]);
    wire::IoError error;
    if (!wire::writeFrame(sender.get(), zylvndhal::kWriteDataToVendorDropbox, payload, &error)) {
        return {};
    }
    std::vector<uint8_t> stream(wire::kSmallFrameBytes);
    iovec part = {stream.data(), stream.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t got = recvmsg(receiver.get(), &message, MSG_CMSG_CLOEXEC);
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    if (got <= 0 || rights == nullptr) return {};
    int memfd;
    std::memcpy(&memfd, CMSG_DATA(rights), sizeof(memfd));
    unique_fd memory(memfd);
    // The rest of the frame, if it came in more than one message.
    sender.reset();
    size_t size = static_cast<size_t>(got);
    for (ssize_t more;
         (more = read(receiver.get(), stream.data() + size, stream.size() - size)) > 0;) {
        size += static_cast<size_t>(more);
    }
    stream.resize(size);
    return {std::move(stream), std::move(memory)};
}

// count connections that each send one long vector, all in the same memfd,
// then half a ping header: after its call each stays inside a frame. The
// frame's last byte comes with the half header, so that the service has
// both when the call is done.
std::function<void()> vectorsThenHalfAHeader(std::string path, int count, size_t vectorBytes) {
    return [path, count, vectorBytes] {
        static std::vector<unique_fd> held;
        auto [stream, memfd] = longVectorWrite(vectorBytes);
        if (stream.empty()) return;
        wire::FrameHeader ping;
        ping.code = wire::kPingCode;
        std::vector<uint8_t> tail(1 + sizeof(ping) / 2);
        tail[0] = stream.back();
        std::memcpy(tail.data() + 1, &ping, sizeof(ping) / 2);
        for (int i = 0; i < count; ++i) {
            unique_fd fd = connectTo(path);
            if (!sendWithFds(fd.get(), stream.data(), stream.size() - 1, {memfd.get()}) ||
                !sendAll(fd.get(), tail.data(), tail.size())) {
                return;
            }
            held.push_back(std::move(fd));
        }
        for (const unique_fd& fd : held) {
            wire::Frame reply;
            wire::IoError error;
            wire::readFrame(fd.get(), &reply, &error);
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
// payload bytes and nothing after it.
std::function<void()> parkedHeaders(std::string path, int count, uint32_t size) {
    return [path, count, size] {
        static std::vector<unique_fd> held;
        for (int i = 0; i < count; ++i) {
            held.push_back(connectTo(path));
            sendHeader(held.back().get(), 2, size, 0);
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
                sendHeader(socket, 2, size, 0);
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
// windows, they leave 1 MiB of a 65 MiB budget: less than the ordinary
// client's call of kTrickleVictimBytes needs.
constexpr size_t kTrickleBudgetMiB = 65;
constexpr size_t kTrickledBytes =
        ((kTrickleBudgetMiB << 20) - (kTrickleBudgetMiB << 20) / 16 - (size_t{2} << 20)) / 4;
constexpr size_t kTrickleVictimBytes = size_t{2} << 20;

// One byte, with room for fds descriptors passed with SCM_RIGHTS.
struct RightsMessage {
    RightsMessage(const RightsMessage&) = delete;
    explicit RightsMessage(size_t fds) : control(CMSG_SPACE(sizeof(int) * fds)) {
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control.data();
        header.msg_controllen = control.size();
    }
    char byte = 0;
    iovec part = {&byte, 1};
    std::vector<char> control;
    msghdr header = {};
};

// Sends fds (with one byte) over the Unix socket; false when it cannot.
bool sendFds(int socket, const std::vector<int>& fds) {
    RightsMessage message(fds.size());
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
    return sendmsg(socket, &message.header, MSG_NOSIGNAL) == 1;
}

// The fds of one message of sendFds, at most most of them.
std::vector<unique_fd> receiveFds(int socket, size_t most) {
    RightsMessage message(most);
    std::vector<unique_fd> fds;
    if (recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) < 0) return fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message.header); c != nullptr;
         c = CMSG_NXTHDR(&message.header, c)) {
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(fd));
            fds.emplace_back(fd);
        }
    }
    return fds;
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

// One process of another uid whose threads connect, send 10 bytes and
// close, without end.
std::function<void()> connectAndCloseFlood(std::string path, int threads) {
    return [path, threads] {
        becomeHostileUser();
        for (int i = 0; i < threads; ++i) {
            std::thread([path] {
                const char bytes[10] = {};
                for (;;) {
                    unique_fd fd = connectTo(path);
                    if (fd >= 0) (void)send(fd.get(), bytes, sizeof(bytes), MSG_NOSIGNAL);
                }
            }).detach();
        }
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
            sendFds(pair[1], fds);
        });
        // What the makers sent stays open here after they have gone.
        static std::vector<unique_fd> held;
        for (int i = 0; i < makers; ++i) {
            for (unique_fd& fd : receiveFds(pair[0], count)) held.push_back(std::move(fd));
        }
        idleConnections(path, own)();
    };
}

// processes processes of another uid, each with count connections that
// send the header of a frame announcing the most fds a frame may carry,
// then one byte with those fds, and nothing more: each frame holds its fds
// until its deadline.
std::function<void()> framesHoldingFds(std::string path, int processes, int count) {
    return [path, processes, count] {
        forkHostileUsers(processes, false, [&] {
            static std::vector<unique_fd> held;
            std::vector<unique_fd> files;
            std::vector<int> fds;
            for (uint32_t i = 0; i < wire::kMaxFrameFds; ++i) {
                files.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
                fds.push_back(files.back().get());
            }
            const uint8_t byte = 0;
            for (int i = 0; i < count; ++i) {
                unique_fd fd = connectTo(path);
                wire::FrameHeader header;
                header.code = wire::kPingCode;
                header.payloadSize = 100;
                header.fdCount = wire::kMaxFrameFds;
                if (!sendAll(fd.get(), &header, sizeof(header)) ||
                    !sendWithFds(fd.get(), &byte, 1, fds)) {
                    break;
                }
                held.push_back(std::move(fd));
            }
        });
    };
}

// A figure of /proc/PID/status in bytes, e.g. "VmRSS:".
size_t statusBytes(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name, 0) == 0) return std::stoul(line.substr(name.size())) << 10;
    }
    return 0;
}

size_t openFds(pid_t pid) {
    size_t count = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* fds = opendir(dir.c_str())) {
        while (readdir(fds) != nullptr) ++count;
        closedir(fds);
    }
    return count > 2 ? count - 2 : 0;
}

size_t rssBytes(pid_t pid) {
    return statusBytes(pid, "VmRSS:");
}

constexpr int kOtherUserClients = 20;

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
    /**
     * Whether the peer takes another uid than the ordinary clients' (only root
     * can): then kOtherUserClients new clients must be served while it goes on.
     */
    bool otherUid = false;
    /** Bytes the ordinary client writes in each call. */
    size_t victimWriteBytes = 1000;
    /**
     * The ordinary client's calls go before the service's line is looked
     * for: the peer holds what it holds until then (or, with cutWhileServed,
     * until those calls make the service cut it).
     */
    bool servedWhileItHolds = false;
    bool cutWhileServed = false;
    /** The service's soft open file limit; 0: the test's own. */
    rlim_t openFileLimit = 0;
    /** The most descriptors the service may have open while the peer holds; 0: no bound. */
    size_t mostOpenFds = 0;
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
        {"one uid that connects, sends 10 bytes and closes without end",
         {},
         [](const std::string& path) { return connectAndCloseFlood(path, 4); },
         "(uid 4321): that user opens more than 1024 new connections a second",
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
        {"16 connections that pipeline pings and never read",
         {},
         [](const std::string& path) { return unreadPipelinedPings(path, 16); },
         "did not take its reply by its deadline; the peer is pid {pid} (uid",
         true,
         0,
         false,
         1000,
         true},
        {"4 headers of 64 MiB with no bytes after",
         {},
         [](const std::string& path) { return parkedHeaders(path, 4, 64u << 20); },
         nullptr,
         true,
         0,
         false,
         size_t{1} << 20,
         true},
        {"320 connections of one uid, each with a frame holding 16 fds, at 1024 descriptors",
         {},
         [](const std::string& path) { return framesHoldingFds(path, 8, 40); },
         nullptr,
         true,
         0,
         true,
         1000,
         false,
         false,
         1024,
         // The connections, what frames may hold of the room they leave, and the service's own.
         8 * 40 * wire::kFdsPerConnection + 4 * wire::kMaxFrameFds + 64},
        {"4 large frames trickled slowly",
         {"--frame-budget-mib", std::to_string(kTrickleBudgetMiB)},
         [](const std::string& path) { return trickledLargeFrames(path, 4, kTrickledBytes); },
         "frame too slow for the budget others wait for (under 4096 KiB/s); the peer is pid {pid}",
         true,
         0,
         false,
         kTrickleVictimBytes,
         true,
         true},
};

class HostilePeerTest : public TransportTest, public ::testing::WithParamInterface<HostilePeer> {
  protected:
    HostilePeerTest() : TransportTest(argumentsOf(GetParam())) {}

    void SetUp() override {
        // The service starts with the limit this process has then.
        rlimit saved = {};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit lowered = saved;
        if (GetParam().openFileLimit != 0) lowered.rlim_cur = GetParam().openFileLimit;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        TransportTest::SetUp();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    }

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
    if (peer.otherUid && geteuid() != 0) GTEST_SKIP() << "only root can give a child another uid";
    expectServed(mProxy, "before");
    const size_t startRss = rssBytes(mService->pid());

    ChildProcess hostile(abuseThenHold(peer.abuse(mService->socketPath())));
    ASSERT_GT(hostile.pid(), 0);
    ASSERT_TRUE(hostile.waitUntilTold());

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
    if (peer.mostOpenFds != 0) {
        // What the service holds, looked at a few times while the peer holds it.
        size_t most = 0;
        for (int i = 0; i < 10; ++i) {
            most = std::max(most, openFds(mService->pid()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_LE(most, peer.mostOpenFds);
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
        if (!kThreadSanitizer) {
            const size_t shadow = peer.budgetBytes / 8 * kShadowBytesPerByte8;
            EXPECT_LT(peakRss, peer.budgetBytes + shadow + (32u << 20));
        }
    }

    expectServed(mProxy, "during");
    if (peer.newClientServed) {
        EXPECT_EQ(newClient(), 0);
    }
    if (peer.otherUid) {
        int served = 0;
        for (int i = 0; i < kOtherUserClients; ++i) served += newClient() == 0 ? 1 : 0;
        std::cout << "clients of another uid served: " << served << "/" << kOtherUserClients
                  << "\n";
        EXPECT_EQ(served, kOtherUserClients);
    }

    hostile.end();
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

// Each mapping of a memfd costs the service the vector's pages in its RSS
// and page tables of its own: connections the peer keeps inside a frame
// after a long vector must not keep one each.
class HeldMappingTest : public TransportTest {
  protected:
    HeldMappingTest() : TransportTest({}) {}
};

TEST_F(HeldMappingTest, ConnectionsInsideAFrameAfterALongVectorKeepNoMapping) {
    constexpr int kConnections = 48;
    constexpr size_t kVectorBytes = size_t{16} << 20;
    ChildProcess hostile(abuseThenHold(
            vectorsThenHalfAHeader(mService->socketPath(), kConnections, kVectorBytes)));
    ASSERT_TRUE(hostile.waitUntilTold());
    // Mapped once for each: 768 MiB of shared pages. Left mapped at most by
    // the pool's threads while they work a connection.
    const size_t most = 4 * kVectorBytes;
    size_t shared = statusBytes(mService->pid(), "RssShmem:");
    for (const auto end = Clock::now() + kGenerousWait; Clock::now() < end && shared > most;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shared = statusBytes(mService->pid(), "RssShmem:");
    }
    EXPECT_LE(shared, most);
    EXPECT_LE(statusBytes(mService->pid(), "VmPTE:"), size_t{8} << 20);
    EXPECT_TRUE(mProxy->ping().isOk());
    std::vector<uint8_t> bytes(1000, 0x5a);
    Return<bool> written =
            mProxy->write_data_to_vendor_dropbox("/shared/1503/ordinary.bin", bytes, bytes.size());
    EXPECT_TRUE(written.isOk() && written) << written.description();
}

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
        {"one per process",
         {"--max-per-process", "1"},
         "1 connection from this process",
         "that process has 1 connection open, the limit per process"},
        {"over a uid's connection rate",
         {"--connects-per-second", "1", "--connect-burst", "3", "--max-per-process", "100"},
         "1 new connection a second from this user",
         "that user opens more than 1 new connection a second (3 at once), its share"},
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

// Exit code of a process that could not make or use a pid namespace.
constexpr int kNoPidNamespace = 77;

// Runs body as the first process of a new pid namespace, below a child of
// its own, so that this process's later children stay in its namespace; the
// pid of that child, which exits with body's result.
pid_t forkInNewPidNamespace(const std::function<int()>& body) {
    return forkClient([body] {
        if (unshare(CLONE_NEWPID) != 0) return kNoPidNamespace;
        const pid_t first = fork();
        if (first == 0) _exit(body());
        return waitClient(first);
    });
}

// request_read on a connection made by hand: its result, or false when the
// call did not go through.
bool requestReadOn(int connection, const std::string& path, int32_t count) {
    wire::WireWriter arguments;
    arguments.writeString(path);
    arguments.writeInt32(count);
    wire::IoError error;
    wire::Frame reply;
    if (!wire::writeFrame(connection, zylvndhal::kRequestRead, arguments, &error) ||
        wire::readFrame(connection, &reply, &error) != wire::ReadOutcome::kFrame) {
        return false;
    }
    wire::WireReader in(reply);
    ::android::hardware::Status status;
    bool result = false;
    return in.readStatus(&status) && status.isOk() && in.readBool(&result) && result;
}

// A client that attaches a queue, puts bytes in it, waits for the word, then
// checks that they are all still there and stores them itself.
int queueOwner(const std::string& instance, const std::string& bytes, int ready, int go) {
    sp<IZylvndhal> proxy = IZylvndhal::getService(instance);
    if (proxy == nullptr) return 30;
    ByteQueue queue(4096);
    Return<bool> configured = proxy->configure(*queue.getDesc());
    if (!configured.isOk() || !configured) return 31;
    if (!queue.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return 32;
    const char byte = 1;
    char word;
    if (write(ready, &byte, 1) != 1 || read(go, &word, 1) != 1) return 33;
    if (queue.availableToRead() != bytes.size()) return 34;  // taken by someone else
    Return<bool> stored = proxy->request_read("/shared/1503/owner.bin", bytes.size());
    return stored.isOk() && stored ? 0 : 35;
}

struct PidReuseTally {
    int tries = 0;
    int reused = 0;  // tries in which the owner got the dead maker's pid
    int stolen = 0;
    int ownersFailed = 0;
};

// Inside a pid namespace of its own, with its own service: each try a
// process connects, hands the connection over and ends; the next process
// is made to get its pid (ns_last_pid) and attaches a queue; the connection
// of the dead one then asks for the queue's bytes.
int tryPidReuse(int tries, int report) {
    unique_fd lastPid(open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC));
    if (!lastPid.ok()) return kNoPidNamespace;
    ServiceProcess service("pid-reuse", {});
    if (!service.waitUntilServing()) return 20;
    zyltest::makeDirs(std::string(zyltest::kRoot) + "/shared/1503");
    const std::string path = service.socketPath();
    const std::string bytes = "the owner's bytes";
    PidReuseTally tally;
    for (int i = 0; i < tries; ++i) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return 21;
        unique_fd mine(pair[0]), theirs(pair[1]);
        const pid_t maker = forkClient([&] {
            unique_fd connection = connectTo(path);
            // Answered: the service has taken it in while its maker lives.
            wire::FrameHeader ping;
            ping.code = wire::kPingCode;
            wire::FrameHeader answer;
            if (!sendAll(connection.get(), &ping, sizeof(ping)) ||
                recv(connection.get(), &answer, sizeof(answer), MSG_WAITALL) != sizeof(answer)) {
                return 1;
            }
            std::vector<char> rest(answer.payloadSize);
            recv(connection.get(), rest.data(), rest.size(), MSG_WAITALL);
            return sendFds(theirs.get(), {connection.get()}) ? 0 : 1;
        });
        std::vector<unique_fd> handed = receiveFds(mine.get(), 1);
        if (waitClient(maker) != 0 || handed.size() != 1) return 22;

        int ready[2], go[2];
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) return 23;
        unique_fd readyIn(ready[0]), readyOut(ready[1]), goIn(go[0]), goOut(go[1]);
        const std::string before = std::to_string(maker - 1);
        if (pwrite(lastPid.get(), before.data(), before.size(), 0) < 0) return kNoPidNamespace;
        const pid_t owner = forkClient(
                [&] { return queueOwner("pid-reuse", bytes, readyOut.get(), goIn.get()); });
        readyOut.reset();
        char byte;
        if (read(readyIn.get(), &byte, 1) != 1) return 24;
        ++tally.tries;
        if (owner == maker) ++tally.reused;
        const std::string stolenPath = "/shared/1503/stolen.bin";
        if (requestReadOn(handed[0].get(), stolenPath, static_cast<int32_t>(bytes.size())) ||
            zyltest::exists(std::string(zyltest::kRoot) + stolenPath)) {
            ++tally.stolen;
        }
        (void)!write(goOut.get(), &byte, 1);
        if (waitClient(owner) != 0) ++tally.ownersFailed;
    }
    return write(report, &tally, sizeof(tally)) == sizeof(tally) ? 0 : 25;
}

TEST(PidNamespaceTest, AReusedPidNeverReadsTheOwnersQueue) {
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    unique_fd reportIn(report[0]), reportOut(report[1]);
    const int status =
            waitClient(forkInNewPidNamespace([&] { return tryPidReuse(100, reportOut.get()); }));
    if (status == kNoPidNamespace) {
        GTEST_SKIP() << "no new pid namespace with a writable ns_last_pid here (needs "
                        "CAP_SYS_ADMIN over it): pids cannot be forced";
    }
    ASSERT_EQ(status, 0);
    PidReuseTally tally;
    ASSERT_EQ(read(reportIn.get(), &tally, sizeof(tally)), static_cast<ssize_t>(sizeof(tally)));
    std::cout << "pid reuse: " << tally.stolen << " stolen in " << tally.tries << " tries ("
              << tally.reused << " with the dead maker's pid)\n";
    EXPECT_EQ(tally.stolen, 0);
    EXPECT_EQ(tally.ownersFailed, 0) << "the owner was not served its own bytes";
    // Otherwise the attack was not made.
    EXPECT_GT(tally.reused, tally.tries / 2);
}

// The service in a pid namespace of its own, this process outside it: the
// service sees this process as pid 0.
TEST(PidNamespaceTest, AClientTheServiceCannotSeeConfiguresAndPushes64MiB) {
    int ready[2], hold[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    unique_fd readyIn(ready[0]), readyOut(ready[1]), holdIn(hold[0]), holdOut(hold[1]);
    const pid_t lab = forkInNewPidNamespace([&] {
        ServiceProcess service("unseen-client", {});
        if (!service.waitUntilServing()) return 20;
        const char byte = 1;
        if (write(readyOut.get(), &byte, 1) != 1) return 21;
        char end;
        (void)!read(holdIn.get(), &end, 1);  // until the test is done
        return 0;
    });
    readyOut.reset();
    holdIn.reset();
    // Told by a byte: the namespace's processes hold the pipe's ends too.
    auto endLab = android::base::make_scope_guard([&] {
        const char end = 1;
        (void)!write(holdOut.get(), &end, 1);
        waitClient(lab);
    });
    char byte;
    if (read(readyIn.get(), &byte, 1) != 1) {
        endLab.Disable();
        if (waitClient(lab) == kNoPidNamespace) {
            GTEST_SKIP() << "no new pid namespace can be made here";
        }
        FAIL() << "the service in its own pid namespace did not start";
    }
    useTestSocketDir();
    sp<IZylvndhal> proxy = IZylvndhal::getService("unseen-client");
    ASSERT_NE(proxy, nullptr);

    constexpr size_t kBytes = size_t{64} << 20;
    std::string bytes(kBytes, '\0');
    for (size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    ByteQueue queue(kBytes);
    ASSERT_TRUE(queue.isValid());
    Return<bool> configured = proxy->configure(*queue.getDesc());
    ASSERT_TRUE(configured.isOk() && configured) << configured.description();
    ASSERT_TRUE(queue.write(reinterpret_cast<const uint8_t*>(bytes.data()), kBytes));
    // An ordinary client meanwhile.
    EXPECT_EQ(waitClient(forkClient([] {
                  sp<IZylvndhal> other = IZylvndhal::getService("unseen-client");
                  return other != nullptr && other->ping().isOk() ? 0 : 1;
              })),
              0);
    Return<bool> stored =
            proxy->request_read("/shared/1503/unseen.bin", static_cast<int32_t>(kBytes));
    ASSERT_TRUE(stored.isOk() && stored) << stored.description();
    EXPECT_TRUE(zyltest::readFile(std::string(zyltest::kRoot) + "/shared/1503/unseen.bin") == bytes)
            << "not stored byte-exact";
    const std::string dump = zyltest::readDebugDump(proxy);
    EXPECT_NE(
            dump.find(zyltest::formatted(texts::kQueueOwner, 0) + texts::kQueueOwnerUnseen + "\n"),
            std::string::npos)
            << dump;

    endLab.Disable();
    const char end = 1;
    ASSERT_EQ(write(holdOut.get(), &end, 1), 1);
    EXPECT_EQ(waitClient(lab), 0);
}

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
