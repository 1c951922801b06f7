// The calling side's connections: which socket directories a client trusts,
// what servicePeerCredentials says when it cannot answer, one bounded set of
// connections for all proxies and threads, a connect that cannot stall the
// channel, and a service that turns a connection away.
#include <android-base/unique_fd.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hidl/CallFailure.h>
#include <hidl/SocketTransport.h>
#include <hidl/transport/Client.h>
#include <hidl/transport/ClientConnect.h>
#include <hidl/transport/FrameIo.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "ThreadProbe.h"
#include "TransportFixture.h"

namespace zyltest {
namespace {

using ::android::base::unique_fd;
using ::android::hardware::Status;
using ::android::hardware::details::ClientChannel;
using ::android::hardware::details::PeerCredentials;
using ::android::hardware::details::Reply;
using ::android::hardware::details::servicePeerCredentials;
using ::testing::HasSubstr;
namespace wire = ::android::hardware::details;

// Sends a ping request with no payload and hands back the status of transact. The reply itself is
// dropped, so callers judge the call by its status alone.
Status ping(ClientChannel& channel) {
    Reply reply;
    return channel.transact(wire::kPingCode, wire::WireWriter(), &reply);
}

// Searches a copy of the lines captured so far for part as a substring. The capture has to exist
// before the code whose log lines are looked for runs.
bool logged(const LogCapture& log, const std::string& part) {
    const std::vector<LogLine> lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
        return line.message.find(part) != std::string::npos;
    });
}

// Zeroing the struct and copying at most one byte less than sun_path holds keeps the path
// NUL-terminated. A longer path would be cut without notice, so socket paths have to fit.
sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

// A socket bound at path; it listens when backlog is given.
unique_fd socketAt(const std::string& path, std::optional<int> backlog) {
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    // An EXPECT, because ASSERT macros need a void function: a failed bind is recorded and the
    // descriptor is still returned. bind creates the socket file and fails if the path already
    // exists, and closing the descriptor leaves the file behind.
    EXPECT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << path << ": " << strerror(errno);
    // Without listen the file exists but connecting to it gives ECONNREFUSED. A backlog of 0 is a
    // given value too, so it does listen.
    if (backlog) {
        EXPECT_EQ(listen(fd.get(), *backlog), 0);
    }
    return fd;
}

// Counts death notices and ignores the cookie and the interface. The counter is atomic because a
// notice may come on another thread than the one that reads it.
struct CountingRecipient : ::android::hardware::hidl_death_recipient {
    void serviceDied(uint64_t, const ::android::wp<::android::hidl::base::V1_0::IBase>&) override {
        ++calls;
    }
    std::atomic<int> calls{0};
};

// Keeps threads alive until all of them have made their first call, so that
// each holds its connection at the same time.
class Rendezvous {
  public:
    explicit Rendezvous(int expected) : mExpected(expected) {}
    // Again and again: each time all have arrived, the next round begins.
    void arriveAndWait() {
        std::unique_lock<std::mutex> guard(mLock);
        const int round = mRound;
        if (++mArrived == mExpected) {
            mArrived = 0;
            ++mRound;
            mOpen.notify_all();
            return;
        }
        mOpen.wait(guard, [&] { return mRound != round; });
    }

  private:
    std::mutex mLock;
    std::condition_variable mOpen;
    int mArrived = 0;
    int mRound = 0;
    const int mExpected;
};

// Each thread pings, waits for the others, pings again; the failures.
int pingFromThreads(ClientChannel& channel, int threads) {
    // The gate expects as many arrivals as there are threads started below. With fewer, the
    // threads would wait in it without end and the joins would hang.
    Rendezvous gate(threads);
    std::atomic<int> failures{0};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&] {
            // A failed ping is only counted, and the thread still goes on to the gate; returning
            // early here would leave the others waiting. With 4 threads the result lies between 0
            // and 8.
            failures += !ping(channel).isOk();
            gate.arriveAndWait();
            failures += !ping(channel).isOk();
        });
    }
    for (std::thread& thread : running) thread.join();
    return failures;
}

class ClientConnectionTest : public TransportTest {
  protected:
    // Puts back the mode that a test may have changed. gtest runs TearDown after a fatal assertion
    // as well, so a row that stops early does not leave the directory at, say, 0777.
    void TearDown() override { chmod(kSocketDir, 0755); }

    std::shared_ptr<ClientChannel> openChannel() {
        return ClientChannel::open(IZylvndhal::descriptor, kInstance, /*wait=*/true);
    }
};

// One mode for the socket directory and whether a client accepts the directory with it.
struct DirectoryCase {
    const char* name;
    mode_t mode;
    bool trusted;
};

// gtest finds PrintTo through the type's namespace and shows the row's name in messages instead of
// a dump of its bytes. The other parameter types have theirs for the same reason.
void PrintTo(const DirectoryCase& row, std::ostream* out) {
    *out << row.name;
}

// trusted is true exactly where mode & 022 is 0. For example 0750 & 022 is 0 and passes, while
// 0720 & 022 is 020 and does not. The sticky bit changes nothing: 01777 & 022 is still 022.
const DirectoryCase kDirectories[] = {
        {"OwnerOnly", 0700, true},        {"OthersRead", 0755, true},
        {"GroupRead", 0750, true},        {"GroupWrites", 0770, false},
        {"GroupWritesOnly", 0720, false}, {"OthersWrite", 0757, false},
        {"EveryoneWrites", 0777, false},  {"StickyEveryoneWrites", 01777, false},
};

class SocketDirectoryTest : public ClientConnectionTest,
                            public ::testing::WithParamInterface<DirectoryCase> {};

// The service already runs when the mode changes, so a refusal comes from the directory check and
// not from a missing service. Both lookups and the credentials query have to agree with the row.
TEST_P(SocketDirectoryTest, ClientTrustsOnlyADirectoryNoOtherMayWrite) {
    const DirectoryCase& row = GetParam();
    ASSERT_EQ(chmod(kSocketDir, row.mode), 0) << strerror(errno);
    LogCapture log;

    EXPECT_EQ(IZylvndhal::tryGetService(kInstance) != nullptr, row.trusted);
    EXPECT_EQ(IZylvndhal::getService(kInstance) != nullptr, row.trusted);
    PeerCredentials peer;
    std::string error;
    EXPECT_EQ(servicePeerCredentials(IZylvndhal::descriptor, kInstance, &peer, &error), row.trusted)
            << error;
    if (row.trusted) {
        EXPECT_EQ(peer.pid, mService->pid());
    } else {
        // rfind with position 0 can match only at the start, so this checks that the error begins
        // with the text, without searching the rest.
        EXPECT_EQ(error.rfind("unsafe socket directory " + std::string(kSocketDir), 0), 0u)
                << error;
        EXPECT_NE(error.find("group or others may write it"), std::string::npos) << error;
        EXPECT_TRUE(logged(log, "unsafe socket directory")) << "no log line says why";
    }
}

// The last argument makes the row's name part of the test's name. gtest accepts only letters,
// digits and underscores there and needs the names to differ, which binds whoever adds a row.
INSTANTIATE_TEST_SUITE_P(Modes, SocketDirectoryTest, ::testing::ValuesIn(kDirectories),
                         [](const auto& info) { return std::string(info.param.name); });

// Who could have made a socket directory: the rule on what stat shows.
struct TrustCase {
    const char* name;
    // The directory under judgement: its path, its owner's uid and its mode with the file type
    // bits.
    wire::DirectoryFacts dir;
    // The directories above it, from the root down to the parent. For /home/u/hidl that is /,
    // /home and /home/u.
    std::vector<wire::DirectoryFacts> above;
    // The uids accepted as owners besides root: the process's own and, if one is named, the
    // service's.
    wire::TrustedOwners owners;
    wire::DirectoryTrust trust;
    /** Part of the reason, for a refusal. */
    const char* why;
};

void PrintTo(const TrustCase& row, std::ostream* out) {
    *out << row.name;
}

// The three uids differ from each other and from root's 0, so each row's owner falls into one
// class. They need not exist on the machine, because the rule is given facts and looks up nothing.
constexpr uid_t kSelf = 1000;
constexpr uid_t kServiceUid = 2000;
constexpr uid_t kNobody = 65534;
const wire::DirectoryFacts kRoot{"/", 0, S_IFDIR | 0755};
const wire::DirectoryFacts kRun{"/run", 0, S_IFDIR | 0755};
// The one parent in these rows that users other than its owner may write. It decides between
// /run/hidl and /tmp/hidl when both belong to kNobody.
const wire::DirectoryFacts kTmp{"/tmp", 0, S_IFDIR | 01777};
const wire::TrustedOwners kOwners{kSelf, std::nullopt, ""};
const wire::TrustedOwners kWithServiceUid{kSelf, kServiceUid, ""};

// What the rows show: type and write bits come first, so a group-writable directory is kUnsafe
// even when root or this uid owns it. Next, root, this uid or the named service uid is accepted as
// owner, also below /tmp. Another owner passes only if the directories above belong to root and
// are closed to others: kNobody's /run/hidl is kSafe, its /tmp/hidl is kUntrusted. A parent owned
// by uid 1000 is refused as well, since that user could have placed the directory there.
const TrustCase kTrustCases[] = {
        {"OwnedByRoot",
         {"/run/hidl", 0, S_IFDIR | 0755},
         {kRoot, kRun},
         kOwners,
         wire::DirectoryTrust::kSafe,
         ""},
        {"OwnedByThisUid",
         {"/tmp/mine", kSelf, S_IFDIR | 0700},
         {kRoot, kTmp},
         kOwners,
         wire::DirectoryTrust::kSafe,
         ""},
        {"OwnedByTheServiceUidNamed",
         {"/tmp/svc", kServiceUid, S_IFDIR | 0755},
         {kRoot, kTmp},
         kWithServiceUid,
         wire::DirectoryTrust::kSafe,
         ""},
        {"MadeByRootForAnotherUid",
         {"/run/hidl", kNobody, S_IFDIR | 0755},
         {kRoot, kRun},
         kOwners,
         wire::DirectoryTrust::kSafe,
         ""},
        {"AnotherUidInTmp",
         {"/tmp/hidl", kNobody, S_IFDIR | 0755},
         {kRoot, kTmp},
         kOwners,
         wire::DirectoryTrust::kUntrusted,
         "/tmp above it may be written by others (mode 1777)"},
        {"AnotherUidInTmpWithAnotherServiceUid",
         {"/tmp/hidl", kNobody, S_IFDIR | 0755},
         {kRoot, kTmp},
         kWithServiceUid,
         wire::DirectoryTrust::kUntrusted,
         "owned by uid 65534"},
        {"AnotherUidBelowAUsersDirectory",
         {"/home/u/hidl", kNobody, S_IFDIR | 0755},
         {kRoot, {"/home", 0, S_IFDIR | 0755}, {"/home/u", kSelf, S_IFDIR | 0755}},
         kOwners,
         wire::DirectoryTrust::kUntrusted,
         "/home/u above it is owned by uid 1000, not root"},
        {"ServiceUidThatNamesNoUid",
         {"/tmp/hidl", kServiceUid, S_IFDIR | 0755},
         {kRoot, kTmp},
         {kSelf, std::nullopt, "svc"},
         wire::DirectoryTrust::kUntrusted,
         "HIDL_SERVICE_UID \"svc\" names no uid"},
        {"GroupWritableOwnedByThisUid",
         {"/tmp/mine", kSelf, S_IFDIR | 0770},
         {kRoot, kTmp},
         kOwners,
         wire::DirectoryTrust::kUnsafe,
         "group or others may write it (mode 0770)"},
        {"GroupWritableMadeByRoot",
         {"/run/hidl", 0, S_IFDIR | 0775},
         {kRoot, kRun},
         kOwners,
         wire::DirectoryTrust::kUnsafe,
         "group or others may write it"},
        {"NoDirectory",
         {"/run/hidl", 0, S_IFREG | 0644},
         {kRoot, kRun},
         kOwners,
         wire::DirectoryTrust::kUnsafe,
         "it is not a directory"},
};

// Derives from the plain gtest class, not from the transport fixture: the rule is a function of
// its arguments and needs neither a service nor a real directory.
class DirectoryTrustTest : public ::testing::TestWithParam<TrustCase> {};

TEST_P(DirectoryTrustTest, TrustsOnlyADirectoryNoOtherUserCouldHaveMade) {
    const TrustCase& row = GetParam();
    std::string why;
    // The verdict is compared first and the reason streamed with it, so a mismatch shows what the
    // rule objected to.
    EXPECT_EQ(wire::judgeSocketDirectory(row.dir, row.above, row.owners, &why), row.trust) << why;
    if (row.trust == wire::DirectoryTrust::kSafe) {
        EXPECT_EQ(why, "");
    } else {
        EXPECT_THAT(why, HasSubstr(row.dir.path + ": ")) << "the reason names the directory";
        // Only a part is compared, so a row may quote as much of the reason as matters to it: one
        // gives the whole mode clause, another just the owner.
        EXPECT_THAT(why, HasSubstr(row.why));
    }
}

INSTANTIATE_TEST_SUITE_P(Directories, DirectoryTrustTest, ::testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A value of HIDL_SERVICE_UID, the uid it should yield, and whether it should be kept as a bad
// value to report.
struct ServiceUidCase {
    const char* value;
    std::optional<uid_t> uid;
    bool namesNoUid;
};

TEST(ServiceUidTest, OnlyADecimalUidNamesTheService) {
    // Signs, letters and trailing characters disqualify a value: 12x is not read as 12, nor +5 as
    // 5. 4294967295 is 2^32 - 1, which as a 32-bit uid_t equals -1, the value that chown and
    // similar calls take as no uid. 0 is a valid uid and has to stay distinct from none.
    const ServiceUidCase cases[] = {
            {"2000", 2000, false},       {"0", 0, false},
            {"", std::nullopt, false},   {"svc", std::nullopt, true},
            {"12x", std::nullopt, true}, {"-1", std::nullopt, true},
            {"+5", std::nullopt, true},  {"4294967295", std::nullopt, true},
    };
    for (const ServiceUidCase& c : cases) {
        SCOPED_TRACE(c.value);
        // The third argument makes setenv replace the previous row's value. trustedOwners has to
        // read the variable on each call for the rows to differ.
        setenv("HIDL_SERVICE_UID", c.value, 1);
        const wire::TrustedOwners owners = wire::trustedOwners();
        EXPECT_EQ(owners.self, geteuid());
        // Compares two optionals: they are equal when both are without a value or both hold the
        // same uid, so a wrongly accepted value fails here as well as in the next check.
        EXPECT_EQ(owners.service, c.uid);
        EXPECT_EQ(!owners.badServiceUid.empty(), c.namesNoUid);
    }
    // The environment belongs to the whole process, so a value left here would widen the trusted
    // owners in later tests. The checks above are EXPECTs, so this line is reached even when a row
    // fails.
    unsetenv("HIDL_SERVICE_UID");
}

// Only root can give a directory to another uid here.
TEST_F(ClientConnectionTest, ADirectoryAnotherUidMadeInTmpIsRefusedUnlessNamed) {
    // A directory anyone may write, as /tmp is on a host.
    const std::string anyone = "/tmp/anyone";
    ASSERT_EQ(mkdir(anyone.c_str(), 0755), 0) << strerror(errno);
    // mkdir masks its mode with the umask, which commonly removes the write bits of group and
    // others, so the open mode is set in a second step.
    ASSERT_EQ(chmod(anyone.c_str(), 01777), 0) << strerror(errno);
    const std::string other = anyone + "/hidl";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0) << strerror(errno);
    // Without the right to change owners the test skips. That happens before the environment is
    // touched, so later tests still find their own socket directory.
    if (chown(other.c_str(), kNobody, kNobody) != 0) {
        GTEST_SKIP() << "cannot give a directory to uid " << kNobody << ": " << strerror(errno);
    }
    setenv("HIDL_SOCKET_DIR", other.c_str(), 1);
    LogCapture log;
    // The directory's mode 0755 would pass the write-bit check. What is refused is its owner: uid
    // 65534 below a parent that others may write.
    EXPECT_EQ(IZylvndhal::tryGetService(kInstance), nullptr);
    EXPECT_TRUE(logged(log, "untrusted socket directory " + other)) << "no log line says why";
    PeerCredentials peer;
    std::string error;
    // Starts at the value a refusal must not give, so a call that leaves the outcome untouched
    // fails the check below.
    wire::ConnectOutcome outcome = wire::ConnectOutcome::kConnected;
    EXPECT_FALSE(
            servicePeerCredentials(IZylvndhal::descriptor, kInstance, &peer, &error, &outcome));
    EXPECT_EQ(outcome, wire::ConnectOutcome::kUntrustedDirectory) << error;

    // Named as the service's uid, it is trusted: nothing serves there yet.
    setenv("HIDL_SERVICE_UID", std::to_string(kNobody).c_str(), 1);
    EXPECT_FALSE(
            servicePeerCredentials(IZylvndhal::descriptor, kInstance, &peer, &error, &outcome));
    // kNoSocket instead of kUntrustedDirectory shows that the directory check was passed and the
    // search got as far as the socket file.
    EXPECT_EQ(outcome, wire::ConnectOutcome::kNoSocket) << error;
    unsetenv("HIDL_SERVICE_UID");
    // Back to the directory that the other tests in this process use; removing the variable
    // instead would send them to a default.
    setenv("HIDL_SOCKET_DIR", kSocketDir, 1);
    // The inner directory goes first, since rmdir removes only empty ones.
    rmdir(other.c_str());
    rmdir(anyone.c_str());
}

// Goes through three causes in turn, then a query that succeeds. The same peer and error objects
// serve throughout, so the message checks depend on each failing call writing its own reason.
TEST_F(ClientConnectionTest, PeerCredentialsSayWhyNoServiceAnswers) {
    PeerCredentials peer;
    std::string error;
    EXPECT_FALSE(servicePeerCredentials(IZylvndhal::descriptor, "absent", &peer, &error));
    EXPECT_EQ(error.rfind("no socket", 0), 0u) << error;

    // A socket file that nobody listens on, as a killed service leaves it.
    unique_fd dead = socketAt(std::string(kSocketDir) + "/" + IZylvndhal::descriptor + "-dead",
                              std::nullopt);
    // The bound but silent socket refuses the connect, and that is reported with the same prefix
    // as a missing file: to a client both mean that no service is there.
    EXPECT_FALSE(servicePeerCredentials(IZylvndhal::descriptor, "dead", &peer, &error));
    EXPECT_EQ(error.rfind("no socket", 0), 0u) << error;

    // Root passes file permission checks, so mode 0 would not keep it out and the expected error
    // could not arise.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(mService->socketPath().c_str(), 0), 0);
        EXPECT_FALSE(servicePeerCredentials(IZylvndhal::descriptor, kInstance, &peer, &error));
        EXPECT_EQ(error.rfind("permission denied on the socket", 0), 0u) << error;
        // Has to come before the last query, which needs write permission on the socket file to
        // connect.
        chmod(mService->socketPath().c_str(), 0660);
    }
    EXPECT_TRUE(servicePeerCredentials(IZylvndhal::descriptor, kInstance, &peer, &error)) << error;
    EXPECT_EQ(peer.pid, mService->pid());
}

TEST_F(ClientConnectionTest, ThreadsShareTheChannelsConnectionsWithinTheBound) {
    std::shared_ptr<ClientChannel> channel = openChannel();
    ASSERT_NE(channel, nullptr);
    // Every proxy of the instance in this process has the same channel.
    EXPECT_EQ(openChannel(), channel);
    // Four threads need at most four connections at once, and fewer are allowed: one thread may
    // take over a connection that another has finished with.
    EXPECT_EQ(pingFromThreads(*channel, 4), 0);
    EXPECT_LE(channel->connectionCount(), 4u);
    // New threads take the connections of those that ended.
    const size_t kept = channel->connectionCount();
    EXPECT_EQ(pingFromThreads(*channel, 4), 0);
    // The bound is the larger of 4 and what was kept. If 3 were left over, the second round may
    // still grow to 4; if the first round had overshot to 5, this line would not report that
    // again.
    EXPECT_LE(channel->connectionCount(), std::max<size_t>(kept, 4));
    // More threads than the bound wait for a free connection.
    EXPECT_EQ(pingFromThreads(*channel, 3 * ClientChannel::kMaxConnections), 0);
    // The threads are three times the bound, so most have to share. The line before requires their
    // calls to succeed, this one that no extra connections paid for it.
    EXPECT_LE(channel->connectionCount(), ClientChannel::kMaxConnections);
}

// Each calling thread keeps a connection of its own while it lives: once
// every thread has one, calls make no more, and a lost service closes the
// ones leased to threads that are still alive.
TEST_F(ClientConnectionTest, EachThreadKeepsItsOwnConnectionWhileItLives) {
    constexpr int kThreads = 4;
    std::shared_ptr<ClientChannel> channel = openChannel();
    ASSERT_NE(channel, nullptr);
    Rendezvous round(kThreads + 1);
    std::atomic<int> failures{0};
    std::vector<Status> afterLoss(kThreads);
    std::vector<std::thread> running;
    for (int t = 0; t < kThreads; ++t) {
        running.emplace_back([&, t] {
            // A new thread may take another's idle connection; that one then makes its own.
            for (int r = 0; r < 3; ++r) {
                for (int i = 0; i < 20; ++i) failures += !ping(*channel).isOk();
                round.arriveAndWait();
            }
            round.arriveAndWait();
            afterLoss[t] = ping(*channel);
            round.arriveAndWait();
        });
    }
    for (int r = 0; r < 2; ++r) round.arriveAndWait();
    const size_t settled = channel->connectionCount();
    round.arriveAndWait();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(settled, size_t{kThreads});
    EXPECT_EQ(channel->connectionCount(), settled);

    mService->stop(SIGKILL);
    round.arriveAndWait();
    round.arriveAndWait();
    for (const Status& status : afterLoss) {
        EXPECT_EQ(status.transactionError(), ::android::DEAD_OBJECT) << status.description();
    }
    EXPECT_EQ(channel->connectionCount(), 0u);
    for (std::thread& thread : running) thread.join();
}

// A busy process against a service: how many calls fail for its own number
// of proxies and threads.
struct BusyProcessCase {
    const char* name;
    // Arguments for the service process; the fixture's constructor hands them to TransportTest.
    std::vector<std::string> serviceArguments;
    int callsPerThread;
    /** Whether the service echoes, so that each answer can be checked. */
    bool echo;
};

void PrintTo(const BusyProcessCase& row, std::ostream* out) {
    *out << row.name;
}

// With 8 proxies of 16 threads, the first row makes 8 * 16 * 20 = 2560 calls and the second 8 * 16
// * 100 = 12800. The first can check the content of each answer; the second has only the status.
const BusyProcessCase kBusyProcesses[] = {
        // No more connections than one channel keeps (and its death watch):
        // any connection beyond them is refused.
        {"WithinOneChannelsShare",
         {"--echo", "--max-per-process", std::to_string(ClientChannel::kMaxConnections + 1)},
         20,
         true},
        {"TheServiceObjectAtDefaultLimits", {}, 100, false},
};

class BusyProcessTest : public TransportTest,
                        public ::testing::WithParamInterface<BusyProcessCase> {
  protected:
    // gtest sets the parameter before it constructs the fixture, and GetParam is static, so it may
    // be used here although the parameter base is initialised after TransportTest.
    BusyProcessTest() : TransportTest(GetParam().serviceArguments) {}

    // One call; false when it failed or, from the echo, came back wrong.
    bool call(const sp<IZylvndhal>& proxy, const std::string& asked) {
        // Comparing the echo with what was asked finds a reply delivered to the wrong caller,
        // which a status check would let pass.
        if (GetParam().echo) return query(proxy, asked) == asked;
        return proxy->update_property("/shared/busy", 1).isOk();
    }
};

// 128 threads call at once through 8 proxies, more than the connections that the first row's
// service accepts. They pass only if callers wait for a free connection of the shared channel
// instead of opening their own.
TEST_P(BusyProcessTest, ManyProxiesAndThreadsNeverFailForTheirOwnNumber) {
    constexpr int kProxies = 8;
    constexpr int kThreadsPerProxy = 16;
    const int callsPerThread = GetParam().callsPerThread;
    std::vector<sp<IZylvndhal>> proxies;
    for (int p = 0; p < kProxies; ++p) {
        proxies.push_back(IZylvndhal::getService(kInstance));
        ASSERT_NE(proxies.back(), nullptr);
    }
    ::android::sp<CountingRecipient> recipient = new CountingRecipient();
    // The death watch takes a connection of its own, the one added to kMaxConnections in the first
    // row. withDefault turns a failed call into false, so that fails the assertion too.
    ASSERT_TRUE(proxies[0]->linkToDeath(recipient, 1).withDefault(false));
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProxies; ++p) {
        for (int t = 0; t < kThreadsPerProxy; ++t) {
            // p and t are copied because the loops change them while the threads run. The rest is
            // captured by reference, which holds because the threads are joined before those
            // variables go out of scope.
            threads.emplace_back([&, p, t] {
                for (int c = 0; c < callsPerThread; ++c) {
                    // Makes a text that no other call uses, such as 3/15/7 for proxy 3, thread 15,
                    // call 7, so an answer meant for another call cannot match.
                    failed += !call(proxies[p], std::to_string(p) + "/" + std::to_string(t) + "/" +
                                                        std::to_string(c));
                }
            });
        }
    }
    for (std::thread& thread : threads) thread.join();
    const int calls = kProxies * kThreadsPerProxy * callsPerThread;
    std::cout << failed << " of " << calls << " calls failed\n";
    EXPECT_EQ(failed, 0) << "of " << calls << " calls";
    // A death notice would mean that the load was mistaken for the loss of the service.
    EXPECT_EQ(recipient->calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Services, BusyProcessTest, ::testing::ValuesIn(kBusyProcesses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientConnectionTest, EveryThreadSeesTheDeathAndRecipientsAreToldOnce) {
    std::shared_ptr<ClientChannel> channel = openChannel();
    ASSERT_NE(channel, nullptr);
    ::android::sp<CountingRecipient> recipient = new CountingRecipient();
    // Registered before the kill, so the notice counted below can come only from the service's
    // end.
    ASSERT_TRUE(channel->linkToDeath(recipient, 7, nullptr));
    // Leaves the channel with connections that were in use, so the calls after the kill meet
    // broken connections and not just a failed connect.
    EXPECT_EQ(pingFromThreads(*channel, 4), 0);

    mService->stop(SIGKILL);
    std::vector<std::future<Status>> after;
    for (int t = 0; t < 4; ++t) {
        // launch::async forces real threads; with the default policy the calls might be put off
        // until get and then run one after another.
        after.push_back(std::async(std::launch::async, [&] { return ping(*channel); }));
    }
    for (auto& status : after) EXPECT_EQ(status.get().transactionError(), ::android::DEAD_OBJECT);
    EXPECT_EQ(ping(*channel).transactionError(), ::android::DEAD_OBJECT);
    // Five calls have reported the death by now, yet one notice is expected. There is no wait
    // here, so the notice has to be delivered by the time those calls have returned.
    EXPECT_EQ(recipient->calls, 1);
    // Broken connections must be dropped, or they would count against the bound and could be given
    // to a later call.
    EXPECT_EQ(channel->connectionCount(), 0u);
}

// Holds a fake service's next reply until the test lets it go.
class ReplyHold {
  public:
    /** Holds the reply to the next request; returns once that request arrived. */
    void holdNext(const std::function<void()>& sendRequest) {
        {
            // The flags are set before the request goes out. Otherwise it could pass beforeReply
            // while mHolding was still false, and the wait below would not end.
            std::lock_guard<std::mutex> guard(mLock);
            mHolding = true;
            mHeld = false;
        }
        // Runs without the lock, because the service's thread needs mLock in beforeReply to report
        // that the request arrived.
        sendRequest();
        std::unique_lock<std::mutex> guard(mLock);
        mChanged.wait(guard, [this] { return mHeld; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(mLock);
        // Harmless when nothing is held, so destructors may call it again. mHeld keeps its value
        // until the next holdNext clears it.
        mHolding = false;
        mChanged.notify_all();
    }
    /** The service's part: called with each request, before its reply. */
    void beforeReply() {
        std::unique_lock<std::mutex> guard(mLock);
        // Without a hold this stores false and the wait below returns at once. With one, it tells
        // holdNext that the request is here and then blocks until release.
        mHeld = mHolding;
        // The test's thread and the service's thread wait on the same condition variable with
        // different predicates, so both have to be woken to check theirs.
        mChanged.notify_all();
        mChanged.wait(guard, [this] { return !mHolding; });
    }

  private:
    std::mutex mLock;
    std::condition_variable mChanged;
    bool mHolding = false;
    bool mHeld = false;
};

// A socket that answers pings on the first connection it takes and then
// takes no other: its backlog (one place) is full. Its next reply can be held.
class StalledListener {
  public:
    // The socket listens before the thread starts, so a client can connect as soon as the
    // constructor returns, even if accept has not been reached.
    explicit StalledListener(const std::string& path) {
        mListener = socketAt(path, 0);
        mServer = std::thread([this] { serveFirst(); });
    }
    // Undoes in turn what the server thread may be blocked on: a held reply, the accept if no
    // client came, and a read on the served connection. The join comes last, since it would hang
    // if one of these were still blocking.
    ~StalledListener() {
        mHold.release();
        ::shutdown(mListener.get(), SHUT_RDWR);
        if (mServed >= 0) ::shutdown(mServed.get(), SHUT_RDWR);
        mServer.join();
    }
    /** Fills the backlog once the first connection was taken. */
    void fillBacklog(const std::string& path) {
        {
            // Without this wait, one of the connections made below could be the one that is
            // accepted, leaving the backlog with room.
            std::unique_lock<std::mutex> guard(mLock);
            mChanged.wait(guard, [this] { return mServed >= 0; });
        }
        // The first attempt takes the single place in the queue and the second finds it full.
        // Being non-blocking, it fails at once instead of waiting, and its descriptor closes at
        // the end of the pass.
        for (int i = 0; i < 2; ++i) {
            unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            const sockaddr_un address = addressOf(path);
            if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
                0) {
                // Stays open for the listener's lifetime, so the queued connection is not closed
                // while the test relies on a full backlog.
                mWaiting.push_back(std::move(fd));
            }
        }
    }
    ReplyHold& hold() { return mHold; }

  private:
    // Accepts a single time and then stays with that connection, so whatever connects later
    // remains in the queue.
    void serveFirst() {
        unique_fd served(accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Handed over under the lock and announced, because fillBacklog waits on another
            // thread for this descriptor.
            mServed = std::move(served);
            mChanged.notify_all();
        }
        for (;;) {
            wire::Frame request;
            wire::IoError error;
            // End of stream and read errors both end the thread; the shutdown in the destructor
            // takes this way out.
            if (wire::readFrame(mServed.get(), &request, &error) != wire::ReadOutcome::kFrame) {
                return;
            }
            // The request has been read in full but not answered, so during a hold the client's
            // call keeps its connection occupied.
            mHold.beforeReply();
            wire::WireWriter reply;
            reply.writeStatus(Status::ok());
            if (!wire::writeFrame(mServed.get(), wire::kReplyCode, reply, &error)) return;
        }
    }

    unique_fd mListener;
    std::mutex mLock;
    std::condition_variable mChanged;
    unique_fd mServed;
    ReplyHold mHold;
    std::vector<unique_fd> mWaiting;
    std::thread mServer;
};

TEST_F(ClientConnectionTest, AConnectThatCannotGetInFailsAtItsDeadlineAndStallsNoOneElse) {
    const std::string path = std::string(kSocketDir) + "/" + IZylvndhal::descriptor + "-stalled";
    StalledListener listener(path);
    std::shared_ptr<ClientChannel> channel =
            ClientChannel::open(IZylvndhal::descriptor, "stalled", /*wait=*/false);
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(ping(*channel).isOk());
    listener.fillBacklog(path);

    // While a call holds the one connection, another needs a new one, which
    // cannot get in. The held call's thread ends before the next calls: its
    // connection is no longer its lease.
    Status held;
    std::thread holding;
    listener.hold().holdNext([&] { holding = std::thread([&] { held = ping(*channel); }); });
    std::promise<pid_t> stalledThread;
    std::atomic<bool> stalledDone{false};
    std::future<Status> stalled = std::async(std::launch::async, [&] {
        stalledThread.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
        Status status = ping(*channel);
        stalledDone = true;
        return status;
    });
    ASSERT_TRUE(waitUntilInSystemCall(stalledThread.get_future().get(), SYS_connect,
                                      [&] { return stalledDone.load(); }));
    listener.hold().release();
    holding.join();
    EXPECT_TRUE(held.isOk());
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(ping(*channel).isOk()) << "call " << i;
    ASSERT_EQ(stalled.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Status status = stalled.get();
    EXPECT_EQ(status.transactionError(), -ETIMEDOUT) << status.description();
    // A full backlog is no death.
    EXPECT_TRUE(ping(*channel).isOk());
}

// The bytes of a refusal frame naming limit.
std::string refusalBytes(const std::string& limit) {
    // Only the code and the payload size are set; the other fields keep the defaults of
    // FrameHeader.
    wire::FrameHeader header;
    header.code = wire::kRefusalCode;
    header.payloadSize = static_cast<uint32_t>(limit.size());
    // The header goes out as its bytes in memory, followed by the text. Lengths come from size(),
    // so a limit text with a NUL inside is sent whole.
    return std::string(reinterpret_cast<const char*>(&header), sizeof(header)) + limit;
}

// Just the text that refusal frames carry. The fake services count no processes and turn
// connections away whatever number stands here.
constexpr char kLimit[] = "64 connections from this process";

// Serves pings on the first connection it takes and turns every later one
// away at once, as a service does with connections beyond its limits: it
// closes them, after a refusal frame when it has one to send. A reply on the
// served connection can be held.
class OneConnectionService {
  public:
    // Without a refusal text, surplus connections are closed with no bytes sent. The text is moved
    // into mRefusal before the acceptor thread that reads it starts.
    OneConnectionService(const std::string& path, std::optional<std::string> refusal)
        : mRefusal(std::move(refusal)) {
        // A backlog of 16 lets surplus connections in to be turned away; with a full queue the
        // client would wait in connect instead.
        mListener = socketAt(path, 16);
        mAcceptor = std::thread([this] { acceptAll(); });
    }
    ~OneConnectionService() {
        // stop joins the serving thread, which may be blocked in beforeReply, so the hold has to
        // end first. A test that calls stop itself has to release beforehand too.
        mHold.release();
        stop();
    }

    /** Holds replies on the served connection. */
    ReplyHold& hold() { return mHold; }

    /** Stops listening and serving: the service is gone. */
    void stop() {
        // After the first stop the thread is no longer joinable, so the destructor may call stop
        // again after a test already did.
        if (!mAcceptor.joinable()) return;
        ::shutdown(mListener.get(), SHUT_RDWR);
        // The acceptor is joined before mServer is looked at, because it is the thread that starts
        // mServer and that shuts down the served connection.
        mAcceptor.join();
        // With the listening socket closed, new connects are refused, which is how a client
        // notices that the service is gone.
        mListener.reset();
        if (mServer.joinable()) mServer.join();
    }

  private:
    void acceptAll() {
        for (;;) {
            unique_fd connection(accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection < 0) break;
            // mServed stays set once it is taken, so a later connection is turned away even if the
            // first has ended.
            if (mServed < 0) {
                mServed = std::move(connection);
                mServer = std::thread([this] { serve(); });
            } else if (mRefusal) {
                const std::string bytes = refusalBytes(*mRefusal);
                // MSG_NOSIGNAL matters because the client may have closed already: SIGPIPE would
                // end the whole test process. The connection closes when this pass of the loop
                // ends.
                send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
        }
        // Wakes serve from its read once accepting has stopped; without it the join in stop could
        // wait for a client that keeps its connection open.
        if (mServed >= 0) ::shutdown(mServed.get(), SHUT_RDWR);
    }
    void serve() {
        for (;;) {
            wire::Frame request;
            wire::IoError error;
            if (wire::readFrame(mServed.get(), &request, &error) != wire::ReadOutcome::kFrame) {
                return;
            }
            mHold.beforeReply();
            wire::WireWriter reply;
            reply.writeStatus(Status::ok());
            if (!wire::writeFrame(mServed.get(), wire::kReplyCode, reply, &error)) return;
        }
    }

    const std::optional<std::string> mRefusal;
    unique_fd mListener;
    unique_fd mServed;
    ReplyHold mHold;
    std::thread mAcceptor;
    std::thread mServer;
};

// How a live service turns away a connection, and what the call says then.
struct TurnedAwayCase {
    const char* name;
    std::optional<std::string> refusal;
    // How the failed call is to be classified, apart from its text.
    wire::CallFailure failure;
    std::string message;
};

void PrintTo(const TurnedAwayCase& row, std::ostream* out) {
    *out << row.name;
}

// A close without a word makes that one call fail as kServiceDied, although the service lives; a
// refusal frame makes it kRefused and passes the limit on to the caller.
const TurnedAwayCase kTurnedAway[] = {
        {"ClosedAtOnce", std::nullopt, wire::CallFailure::kServiceDied,
         "closed the connection of this call"},
        {"RefusedWithItsLimit", kLimit, wire::CallFailure::kRefused,
         std::string("refused by the service: ") + kLimit},
};

class TurnedAwayTest : public ClientConnectionTest,
                       public ::testing::WithParamInterface<TurnedAwayCase> {};

TEST_P(TurnedAwayTest, FailsOnlyThatCallAndTellsNoDeath) {
    const TurnedAwayCase& row = GetParam();
    const std::string path = std::string(kSocketDir) + "/" + IZylvndhal::descriptor + "-limited";
    OneConnectionService service(path, row.refusal);
    std::shared_ptr<ClientChannel> channel =
            ClientChannel::open(IZylvndhal::descriptor, "limited", /*wait=*/false);
    ASSERT_NE(channel, nullptr);
    ::android::sp<CountingRecipient> recipient = new CountingRecipient();
    // Its watch connection is turned away too: no death for that.
    channel->linkToDeath(recipient, 1, nullptr);
    ASSERT_TRUE(ping(*channel).isOk());

    // While a call holds the served connection, the next needs one of its own.
    // The held call's thread ends before the next call: its connection is no
    // longer its lease.
    Status held;
    std::thread holding;
    service.hold().holdNext([&] { holding = std::thread([&] { held = ping(*channel); }); });
    const Status turnedAway = ping(*channel);
    service.hold().release();
    holding.join();
    EXPECT_TRUE(held.isOk());
    EXPECT_EQ(wire::callFailureOf(turnedAway), row.failure) << turnedAway.description();
    EXPECT_THAT(turnedAway.exceptionMessage(), HasSubstr(row.message));
    EXPECT_TRUE(ping(*channel).isOk());
    EXPECT_EQ(recipient->calls, 0);

    // Once nothing listens, the service is lost for every caller.
    service.stop();
    EXPECT_EQ(ping(*channel).transactionError(), ::android::DEAD_OBJECT);
    EXPECT_EQ(ping(*channel).transactionError(), ::android::DEAD_OBJECT);
    EXPECT_EQ(recipient->calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, TurnedAwayTest, ::testing::ValuesIn(kTurnedAway),
                         [](const auto& info) { return std::string(info.param.name); });

// Refuses every connection as it takes it: the refusal, then the close.
class RefusingService {
  public:
    explicit RefusingService(const std::string& path) {
        // Connections wait in the queue until the acceptor takes them, so a client's connect
        // succeeds before its refusal is sent.
        mListener = socketAt(path, 16);
        mAcceptor = std::thread([this] {
            for (;;) {
                unique_fd connection(accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                // Taken when the destructor shuts the listener down and accept fails.
                if (connection < 0) return;
                const std::string bytes = refusalBytes(kLimit);
                send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
                // Closes before the count goes up, so whoever returns from waitForRefusals knows
                // that the close has already happened. At the end of the scope it would come after
                // the count.
                connection.reset();
                std::lock_guard<std::mutex> guard(mLock);
                ++mRefused;
                mChanged.notify_all();
            }
        });
    }
    ~RefusingService() {
        ::shutdown(mListener.get(), SHUT_RDWR);
        mAcceptor.join();
    }
    void waitForRefusals(int count) {
        std::unique_lock<std::mutex> guard(mLock);
        // Uses >= because further connections may have been refused before the waiting thread gets
        // to look.
        mChanged.wait(guard, [&] { return mRefused >= count; });
    }

  private:
    unique_fd mListener;
    std::mutex mLock;
    std::condition_variable mChanged;
    int mRefused = 0;
    std::thread mAcceptor;
};

TEST_F(ClientConnectionTest, ARefusalThatCameBeforeTheRequestIsStillRead) {
    const std::string path = std::string(kSocketDir) + "/" + IZylvndhal::descriptor + "-refusing";
    RefusingService service(path);
    std::shared_ptr<ClientChannel> channel =
            ClientChannel::open(IZylvndhal::descriptor, "refusing", /*wait=*/false);
    ASSERT_NE(channel, nullptr);
    // The connection is closed before the call sends on it.
    service.waitForRefusals(1);
    // The first call meets the connection refused in advance, where sending can fail although a
    // refusal is waiting to be read. The second must report the same cause and not a death.
    for (int call = 0; call < 2; ++call) {
        const Status status = ping(*channel);
        EXPECT_EQ(wire::callFailureOf(status), wire::CallFailure::kRefused) << status.description();
        EXPECT_EQ(status.exceptionMessage(), std::string("refused by the service: ") + kLimit);
    }
}

// Asks the service for a text of the given length and compares it whole, so a lost, repeated or
// cut piece shows. 65536 and 65537 lie on either side of 64 KiB, and the last size is 1048583,
// seven bytes past 1 MiB.
TEST_F(ClientConnectionTest, RepliesOfEverySizeArriveWhole) {
    // Around the one-receive buffer (64 KiB of payload) and a read step (1 MiB).
    for (const size_t size : {size_t{0}, size_t{1}, size_t{65500}, size_t{65536}, size_t{65537},
                              size_t{200000}, (size_t{1} << 20) + 7}) {
        SCOPED_TRACE("reply of " + std::to_string(size) + " bytes");
        EXPECT_EQ(query(mProxy, "big:" + std::to_string(size)), std::string(size, 'x'));
    }
    // An ordinary call afterwards shows that the large replies left no stray bytes for the next
    // reply to stumble over.
    EXPECT_EQ(query(mProxy, "after"), "after");
}

// The bytes a service that misbehaves sends in answer to one request.
struct BadReply {
    const char* name;
    // A function, so the bytes are built when the test runs and not while the table is initialised
    // at program start.
    std::function<std::string()> bytes;
    /** Whether it is a death (the connection broke) or a malformed reply. */
    bool dead;
};

// Builds a frame whose header may contradict its content. UINT32_MAX for payloadSize stands for
// the payload's true size; another value is announced as given, so 100 with a shorter payload
// promises bytes that do not follow.
std::string frameBytes(uint32_t magic, uint32_t code, const wire::WireWriter& payload,
                       uint32_t fdCount = 0, uint32_t payloadSize = UINT32_MAX) {
    wire::FrameHeader header;
    header.magic = magic;
    header.code = code;
    header.payloadSize =
            payloadSize != UINT32_MAX ? payloadSize : static_cast<uint32_t>(payload.bytes().size());
    // Just the number in the header; no descriptors are sent along with these bytes.
    header.fdCount = fdCount;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(payload.bytes().begin(), payload.bytes().end());
    return bytes;
}

wire::WireWriter okStatus() {
    wire::WireWriter payload;
    payload.writeStatus(Status::ok());
    return payload;
}

void PrintTo(const BadReply& row, std::ostream* out) {
    *out << row.name;
}

// dead separates two failures: the stream ending before the frame is complete, as with three bytes
// of header, is a death; a frame that breaks the format is malformed. In the NUL row the length 15
// is given explicitly, since the text would otherwise end after 64.
const BadReply kBadReplies[] = {
        {"WithoutTheFrameMagic", [] { return frameBytes(0x12345678, 0, okStatus()); }, false},
        {"OfARequestCode", [] { return frameBytes(wire::kFrameMagic, 7, okStatus()); }, false},
        {"AnnouncingFdsItLacks", [] { return frameBytes(wire::kFrameMagic, 0, okStatus(), 2); },
         false},
        {"BeyondThePayloadLimit",
         [] {
             // Announces one byte more than allowed but sends no payload. The client has to refuse
             // it on the header alone: if it tried to read on, it would meet the close and report
             // a death.
             return frameBytes(wire::kFrameMagic, 0, wire::WireWriter(), 0,
                               wire::kMaxPayloadBytes + 1);
         },
         false},
        {"FollowedByMoreBytes",
         [] { return frameBytes(wire::kFrameMagic, 0, okStatus()) + "extra"; }, false},
        {"CutShortInsideItsPayload",
         [] { return frameBytes(wire::kFrameMagic, 0, okStatus(), 0, 100); }, true},
        {"CutShortInsideItsHeader", [] { return std::string("ZHF"); }, true},
        {"Missing", [] { return std::string(); }, true},
        {"ARefusalWithANul", [] { return refusalBytes(std::string("64\0 connections", 15)); },
         false},
        {"ARefusalBeyondItsLength",
         [] { return refusalBytes(std::string(wire::kMaxRefusalTextBytes + 1, 'x')); }, false},
};

// Takes one connection, reads one request, sends the row's bytes, closes.
class OneReplyService {
  public:
    OneReplyService(const std::string& path, std::string reply) {
        mListener = socketAt(path, 4);
        // Takes the reply over into the thread, which thus does not depend on the constructor's
        // parameter. The connection is local to the thread, so it closes right after the bytes and
        // the client sees the end of the stream.
        mServer = std::thread([this, reply = std::move(reply)] {
            unique_fd served(accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            wire::Frame request;
            wire::IoError error;
            // The request is read before the answer goes out, so the bytes reach a call that is
            // already waiting for its reply.
            if (wire::readFrame(served.get(), &request, &error) != wire::ReadOutcome::kFrame) {
                return;
            }
            if (!reply.empty()) {
                // The full length has to go out, or a row meant as malformed would turn into one
                // that is cut short.
                EXPECT_EQ(send(served.get(), reply.data(), reply.size(), MSG_NOSIGNAL),
                          static_cast<ssize_t>(reply.size()));
            }
        });
    }
    ~OneReplyService() {
        // Wakes an accept that no client came to.
        ::shutdown(mListener.get(), SHUT_RDWR);
        mServer.join();
    }

  private:
    unique_fd mListener;
    std::thread mServer;
};

// Starts no real service, as each test has its own OneReplyService, so the fixture only prepares
// the socket directory.
class BadReplyTest : public ::testing::TestWithParam<BadReply> {
  protected:
    void SetUp() override {
        useTestSocketDir();
        // The result is not checked, since the directory may be left from an earlier test. If it
        // is really absent, the bind in socketAt reports it.
        mkdir(kSocketDir, 0755);
    }
};

TEST_P(BadReplyTest, FailsTheCallAsMalformedOrAsADeath) {
    const std::string path = std::string(kSocketDir) + "/" + IZylvndhal::descriptor + "-bad";
    OneReplyService service(path, GetParam().bytes());
    std::shared_ptr<ClientChannel> channel =
            ClientChannel::open(IZylvndhal::descriptor, "bad", /*wait=*/false);
    ASSERT_NE(channel, nullptr);
    const Status status = ping(*channel);
    EXPECT_FALSE(status.isOk());
    // Malformed replies give BAD_VALUE and broken connections DEAD_OBJECT, so a caller can tell a
    // service that talks nonsense from one that has gone.
    EXPECT_EQ(status.transactionError(),
              GetParam().dead ? ::android::DEAD_OBJECT : ::android::BAD_VALUE)
            << status.description();
    // The connection that carried it is not used again.
    EXPECT_EQ(channel->connectionCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Replies, BadReplyTest, ::testing::ValuesIn(kBadReplies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zyltest
