// Calls from several threads and processes at once.
#include <android-base/unique_fd.h>
#include <gtest/gtest.h>
#include <hidl/TransportLimits.h>
#include <hidl/transport/FrameIo.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "TransportFixture.h"

namespace zyltest {
namespace {

using ConcurrencyTest = TransportTest;

TEST_F(ConcurrencyTest, OtherCallsCompleteWhileOneIsHeldInTheService) {
    std::future<int32_t> held = std::async(std::launch::async, [this] {
        return mProxy->set_vnd_data("hold", "x").withDefault(-1);
    });
    ASSERT_TRUE(hold().waitForArrival());

    // The same proxy from another thread, and another process.
    EXPECT_EQ(query(mProxy, "while held"), "while held");
    const pid_t other = forkClient([] {
        sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
        return proxy != nullptr && proxy->update_property("/p", 9).withDefault(0) == 9 ? 0 : 1;
    });
    EXPECT_EQ(waitClient(other), 0);

    hold().release();
    EXPECT_EQ(held.get(), 4001);
}

// Every result must match its own call: no reply may reach another caller.
int hammer(const sp<IZylvndhal>& proxy, int id, int calls) {
    for (int i = 0; i < calls; ++i) {
        const std::string path = "/c" + std::to_string(id) + "/" + std::to_string(i);
        if (proxy->update_vendor_dropbox(path, i % 2 == 0).withDefault(-1) !=
            int32_t(2 * path.size() + (i % 2 == 0))) {
            return 1;
        }
        std::string answer;
        if (!proxy->get_vnd_data(path, [&](int32_t, const hidl_string& d) { answer = d; }).isOk() ||
            answer != path) {
            return 2;
        }
    }
    return 0;
}

int hammerFromThreads(const sp<IZylvndhal>& proxy, int firstId, int threads, int calls) {
    std::vector<std::future<int>> results;
    for (int t = 0; t < threads; ++t) {
        results.push_back(std::async(std::launch::async, hammer, proxy, firstId + t, calls));
    }
    int failures = 0;
    for (auto& result : results) failures += result.get() != 0;
    return failures;
}

TEST_F(ConcurrencyTest, ManyClientProcessesAndThreadsEachGetTheirOwnResults) {
    constexpr int kProcesses = 4, kThreads = 4, kCalls = 100;
    std::vector<pid_t> clients;
    for (int p = 0; p < kProcesses; ++p) {
        clients.push_back(forkClient([p] {
            sp<IZylvndhal> proxy = IZylvndhal::getService(kInstance);
            if (proxy == nullptr) return 100;
            return hammerFromThreads(proxy, 100 * (p + 1), kThreads, kCalls);
        }));
    }
    EXPECT_EQ(hammerFromThreads(mProxy, 0, kThreads, kCalls), 0);
    for (pid_t client : clients) EXPECT_EQ(waitClient(client), 0);
}

namespace wire = ::android::hardware::details;

android::base::unique_fd connectTo(const std::string& path) {
    android::base::unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ADD_FAILURE() << "connect " << path << ": " << strerror(errno);
    }
    return fd;
}

// The code of the frame that answers a ping on a connection of its own;
// none when nothing does.
std::optional<uint32_t> pingOn(int fd) {
    wire::IoError error;
    wire::Frame reply;
    // A refused connection may be closed before the ping goes: its refusal is there all the same.
    (void)wire::writeFrame(fd, wire::kPingCode, wire::WireWriter(), &error);
    if (wire::readFrame(fd, &reply, &error) != wire::ReadOutcome::kFrame) return std::nullopt;
    return reply.code;
}

TEST_F(ConcurrencyTest, ACallerBeyondItsProcessConnectionLimitIsRefusedAtOnce) {
    // mProxy's first connection is one of them.
    const size_t limit = wire::ServerLimits().maxConnectionsPerProcess;
    std::vector<android::base::unique_fd> connections;
    for (size_t i = 1; i < limit; ++i) {
        connections.push_back(connectTo(mService->socketPath()));
        ASSERT_EQ(pingOn(connections.back().get()), wire::kReplyCode) << i;
    }
    android::base::unique_fd refused = connectTo(mService->socketPath());
    EXPECT_EQ(pingOn(refused.get()), wire::kRefusalCode);
    EXPECT_TRUE(mProxy->ping().isOk());

    connections.pop_back();
    // The service notices the close when it reads the connection: wait for room.
    bool served = false;
    for (int attempt = 0; attempt < 200 && !served; ++attempt) {
        android::base::unique_fd again = connectTo(mService->socketPath());
        served = pingOn(again.get()) == wire::kReplyCode;
        if (served)
            connections.push_back(std::move(again));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
    EXPECT_NE(mService->log().find("that process has"), std::string::npos) << mService->log();
}

// Reads one reply frame whole, whatever follows it on the socket.
bool readReply(int fd) {
    wire::FrameHeader header;
    if (recv(fd, &header, sizeof(header), MSG_WAITALL) != ssize_t(sizeof(header))) return false;
    std::vector<uint8_t> rest(size_t{header.payloadSize} + header.streamedOutOfLine());
    return header.code == wire::kReplyCode && header.fdCount == 0 &&
           (rest.empty() ||
            recv(fd, rest.data(), rest.size(), MSG_WAITALL) == ssize_t(rest.size()));
}

// Pings with the next ping always sent ahead of the reply, so that the
// service never waits for this connection's next frame; returns the pings
// answered, -1 on a failure.
int pingAhead(int fd, int maxPings, const std::atomic<bool>& done, std::atomic<int>* started) {
    wire::IoError error;
    for (int ahead = 0; ahead < 2; ++ahead) {
        if (!wire::writeFrame(fd, wire::kPingCode, wire::WireWriter(), &error)) return -1;
    }
    int pings = 0;
    for (; pings < maxPings && !done; ++pings) {
        if (!readReply(fd) || !wire::writeFrame(fd, wire::kPingCode, wire::WireWriter(), &error)) {
            return -1;
        }
        if (pings == 0) ++*started;
    }
    return pings;
}

// More busy connections than serving threads: a thread that kept its busy
// connection for good would leave the others unserved until it went quiet.
class BusyConnectionsTest : public TransportTest, public ::testing::WithParamInterface<int> {
  protected:
    BusyConnectionsTest() : TransportTest({"--echo", "--threads", std::to_string(GetParam())}) {}
};

TEST_P(BusyConnectionsTest, AnotherReadyConnectionIsServedWhileTheBusyOnesGoOn) {
    // Far more pings than the probe needs when the connections take turns.
    constexpr int kMaxHammerPings = 50000, kProbePings = 50;
    const int hammers = GetParam() + 1;
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    std::vector<android::base::unique_fd> connections;
    std::vector<std::future<int>> hammered;
    for (int h = 0; h < hammers; ++h) {
        connections.push_back(connectTo(mService->socketPath()));
        hammered.push_back(std::async(std::launch::async, pingAhead, connections.back().get(),
                                      kMaxHammerPings, std::cref(done), &started));
    }
    while (started < hammers) std::this_thread::yield();

    android::base::unique_fd probe = connectTo(mService->socketPath());
    for (int i = 0; i < kProbePings; ++i) ASSERT_EQ(pingOn(probe.get()), wire::kReplyCode) << i;
    done = true;
    for (auto& pings : hammered) {
        const int count = pings.get();
        EXPECT_GT(count, 0);
        EXPECT_LT(count, kMaxHammerPings) << "the probe waited for a busy connection to stop";
    }
}

INSTANTIATE_TEST_SUITE_P(ServingThreads, BusyConnectionsTest, ::testing::Values(1, 2, 4));

}  // namespace
}  // namespace zyltest
