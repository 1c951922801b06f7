// The queue belongs to the process that attached it: any other caller sees
// no queue, and the owner's end drops it. The channel is told each caller as
// the transport knows it; only the service object's own reading of the
// transport is played in this process with CallingIdentityScope. The
// processes they name are real, and so are their ends.
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hwbinder/IPCThreadState.h>
#include <posix/ProcessFd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DumpReader.h"
#include "Files.h"
#include "LogCapture.h"
#include "OwnWriteContext.h"
#include "Patience.h"
#include "QueueChannel.h"
#include "QueueMappings.h"
#include "QueueOwner.h"
#include "ServiceLines.h"
#include "ZylvndhalImpl.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::CallingIdentityScope;
using ::android::hardware::hidl_handle;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
namespace storage = ::vendor::tevo::hardware::zylvndhal::storage;
using ::vendor::tevo::hardware::zylvndhal::storage::QueueOwner;
using ::vendor::tevo::hardware::zylvndhal::storage::Status;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
using zyltest::E;
using zyltest::kRoot;
using zyltest::LogCapture;
using zyltest::LogLine;
using zyltest::readFile;
using ByteQueue = MessageQueue<uint8_t, kSynchronizedReadWrite>;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<LogLine>;

const std::string kRootPath = kRoot;
const LogLine kNotInitialized = E(texts::kQueueNotInitialized);
// Only a hang guard: the watcher reacts within milliseconds.
const auto kPatience = zyltest::patience();

// A child process that lives until end() (or the object's end).
class OtherProcess {
  public:
    OtherProcess() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            close(ends[1]);
            char byte;
            while (read(ends[0], &byte, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ends[0]);
        mLifeline = ends[1];
    }
    ~OtherProcess() { end(); }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    pid_t pid() const { return mPid; }

    /** Ends the process and reaps it. */
    void end() {
        if (mLifeline >= 0) close(mLifeline);
        mLifeline = -1;
        reap();
    }

    /** Kills the process without waiting for it. */
    void kill() {
        if (mPid > 0) ::kill(mPid, SIGKILL);
    }

    void reap() {
        if (mPid > 0) waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

  private:
    pid_t mPid = -1;
    int mLifeline = -1;
};

/** A pid that names no process: one that has ended and been reaped. */
pid_t endedPid() {
    OtherProcess gone;
    const pid_t pid = gone.pid();
    gone.end();
    return pid;
}

using zyltest::eventually;
using zyltest::queueMappings;

// The end callback's report, for a test thread to wait on.
class EndReport {
  public:
    QueueOwner::EndCallback callback() {
        return [this](const QueueOwner* ended) {
            std::lock_guard<std::mutex> lock(mLock);
            mEnded = ended;
            mChanged.notify_all();
        };
    }
    const QueueOwner* wait() {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait_for(lock, kPatience, [this] { return mEnded != nullptr; });
        return mEnded;
    }
    const QueueOwner* now() {
        std::lock_guard<std::mutex> lock(mLock);
        return mEnded;
    }

  private:
    std::mutex mLock;
    std::condition_variable mChanged;
    const QueueOwner* mEnded = nullptr;
};

// A caller as the transport knows it: a pidfd of its process and its key.
struct KnownProcess {
    explicit KnownProcess(pid_t pid)
        : pid(pid),
          pidFd(::zylvndhal::posix::openProcessFd(pid)),
          key(::zylvndhal::posix::processKey(pidFd.get(), pid)) {}
    pid_t pid;
    unique_fd pidFd;
    uint64_t key;
};

TEST(QueueOwnerTest, NamesItsProcessOnlyWhileItLives) {
    OtherProcess other;
    const pid_t pid = other.pid();
    ASSERT_GT(pid, 0);
    const KnownProcess owning(pid);
    const KnownProcess own(getpid());
    EndReport report;
    std::unique_ptr<QueueOwner> owner;
    const Status held = QueueOwner::watch(pid, report.callback(), &owner);
    ASSERT_TRUE(held.isOk()) << held.toString();
    EXPECT_EQ(owner->pid(), pid);
    EXPECT_FALSE(owner->inAnotherPidNamespace());
    EXPECT_TRUE(owner->isProcess(owning.key, owning.pidFd.get()));
    EXPECT_FALSE(owner->isProcess(own.key, own.pidFd.get()));
    EXPECT_EQ(report.now(), nullptr);

    other.end();
    EXPECT_EQ(report.wait(), owner.get()) << "the end was not reported";
    // The same process, but no longer the owner: a process that gets the pid
    // next is someone else.
    EXPECT_FALSE(owner->isProcess(owning.key, owning.pidFd.get()));
}

// Held by the pidfd it is given, the owner needs no pid of its own: one in a
// pid namespace the service cannot see (pid 0) is held and known all the same.
TEST(QueueOwnerTest, HoldsTheProcessOfAPidfdWhosePidIsNotSeen) {
    OtherProcess other;
    KnownProcess owning(other.pid());
    ASSERT_GE(owning.pidFd.get(), 0) << strerror(errno);
    EndReport report;
    std::unique_ptr<QueueOwner> owner;
    const Status held = QueueOwner::watch(unique_fd(fcntl(owning.pidFd.get(), F_DUPFD_CLOEXEC, 0)),
                                          0, report.callback(), &owner);
    ASSERT_TRUE(held.isOk()) << held.toString();
    EXPECT_EQ(owner->pid(), 0);
    EXPECT_TRUE(owner->inAnotherPidNamespace());
    EXPECT_TRUE(owner->isProcess(owning.key, owning.pidFd.get()));
    owning.pidFd.reset();  // the owner holds its own
    other.end();
    EXPECT_EQ(report.wait(), owner.get()) << "the end was not reported";
}

TEST(QueueOwnerTest, AProcessThatHasEndedCannotBeHeld) {
    const pid_t pid = endedPid();
    std::unique_ptr<QueueOwner> owner;
    const Status held = QueueOwner::watch(
            pid, [](const QueueOwner*) {}, &owner);
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(held.isOk());
    EXPECT_EQ(held.error(), ESRCH);
}

TEST(QueueOwnerTest, AnOwnerGoneBeforeTheEndNeverReportsIt) {
    OtherProcess other;
    EndReport report;
    std::unique_ptr<QueueOwner> owner;
    ASSERT_TRUE(QueueOwner::watch(other.pid(), report.callback(), &owner).isOk());
    owner.reset();  // the watcher is stopped and joined here
    other.end();
    EXPECT_EQ(report.now(), nullptr);
}

// The queue channel's rule of who may read, each caller named as the
// transport names it: a pidfd of its process and the process's key.
class QueueChannelOwnershipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mClient.isValid());
        zyltest::makeDirs(kRootPath + "/shared/1503");
        mLog.clear();
    }

    /** configure by the process of caller, whose pid reads pid here. */
    bool attachAs(const KnownProcess& caller, pid_t pid) {
        mAttached = storage::attachQueue(*mClient.getDesc(),
                                         unique_fd(fcntl(caller.pidFd.get(), F_DUPFD_CLOEXEC, 0)),
                                         pid, [](const QueueOwner*) {});
        return mAttached.queue != nullptr;
    }
    bool attachAs(const KnownProcess& caller) { return attachAs(caller, caller.pid); }

    bool readAs(const storage::CallerProcess& caller, const std::string& path, int32_t count) {
        return storage::readQueueInto(mContext.get(), caller, mAttached.queue.get(),
                                      mAttached.owner.get(), path, count);
    }
    bool readAs(const KnownProcess& caller, const std::string& path, int32_t count) {
        return readAs({caller.pid, caller.pidFd.get(), caller.key}, path, count);
    }

    void send(const std::string& bytes) {
        ASSERT_TRUE(mClient.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    std::string describe() {
        return storage::describeQueue(mAttached.queue.get(), mAttached.owner.get());
    }

    static std::string ownerText(pid_t pid) {
        return zyltest::formatted(texts::kQueueOwner, pid) + "\n";
    }

    ByteQueue mClient{64};
    zyltest::OwnWriteContext mContext;
    storage::AttachedQueue mAttached;
    LogCapture mLog;
};

TEST_F(QueueChannelOwnershipTest, OnlyTheAttachingProcessReads) {
    OtherProcess other;
    const KnownProcess another(other.pid());
    const KnownProcess stranger(endedPid());
    const KnownProcess own(getpid());
    const struct {
        const char* name;
        const KnownProcess& caller;
        bool owner;
    } cases[] = {
            {"another live process", another, false},
            {"a pid no process has", stranger, false},
            {"the owner", own, true},
    };
    ASSERT_TRUE(attachAs(own));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/shared/1503/" + std::string(c.owner ? "owner" : "other");
        send("owner's");
        mLog.clear();
        EXPECT_EQ(readAs(c.caller, path, 7), c.owner);
        if (c.owner) {
            EXPECT_EQ(readFile(kRootPath + path), "owner's");
            continue;
        }
        EXPECT_EQ(mLog.serviceLines(), Lines{kNotInitialized});
        EXPECT_FALSE(zyltest::exists(kRootPath + path));
        EXPECT_EQ(mClient.availableToRead(), 7u) << "the owner's bytes were touched";
        EXPECT_TRUE(readAs(own, "/shared/1503/drained", 7));
    }
    EXPECT_NE(describe().find("to write" + ownerText(getpid())), std::string::npos) << describe();
}

TEST_F(QueueChannelOwnershipTest, AttachingByAnotherProcessTakesTheQueueOver) {
    OtherProcess otherProcess;
    const KnownProcess other(otherProcess.pid());
    const KnownProcess own(getpid());
    ASSERT_TRUE(attachAs(own));
    send("first owner's");
    ASSERT_TRUE(attachAs(other));
    EXPECT_EQ(mClient.availableToRead(), 0u) << "the new queue starts empty";
    EXPECT_NE(describe().find(ownerText(other.pid)), std::string::npos) << describe();
    send("second");
    mLog.clear();
    EXPECT_FALSE(readAs(own, "/shared/1503/x", 6));
    EXPECT_EQ(mLog.serviceLines(), Lines{kNotInitialized});
    EXPECT_TRUE(readAs(other, "/shared/1503/x", 6));
    EXPECT_EQ(readFile(kRootPath + "/shared/1503/x"), "second");
}

// The transport knows a caller by the process that connected: a caller in a
// pid namespace the service cannot see shows pid 0, and a connection whose
// maker has ended may show a pid that the owner has now.
TEST_F(QueueChannelOwnershipTest, TheOwnerIsTheProcessThatConnectedNotItsPid) {
    OtherProcess owning;
    OtherProcess stranger;
    const KnownProcess owner(owning.pid());
    const KnownProcess other(stranger.pid());
    OtherProcess gone;
    KnownProcess maker(gone.pid());
    gone.end();
    ASSERT_GE(owner.pidFd.get(), 0);
    ASSERT_GE(maker.pidFd.get(), 0);

    ASSERT_TRUE(attachAs(owner, 0));
    EXPECT_NE(describe().find(zyltest::formatted(texts::kQueueOwner, 0) + texts::kQueueOwnerUnseen +
                              "\n"),
              std::string::npos)
            << describe();
    const struct {
        const char* name;
        pid_t pid;
        int pidFd;
        uint64_t key;
        bool reads;
    } cases[] = {
            {"another process unseen from here", 0, other.pidFd.get(), other.key, false},
            {"a connection whose maker ended, with the owner's pid", owning.pid(),
             maker.pidFd.get(), maker.key, false},
            // No pidfd to be had: known by the pid alone.
            {"a connection whose maker ended before the accept", owning.pid(), -1,
             ::zylvndhal::posix::processKey(-1, owning.pid()), false},
            {"the owner", 0, owner.pidFd.get(), owner.key, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send("owner's");
        mLog.clear();
        EXPECT_EQ(readAs({c.pid, c.pidFd, c.key}, "/shared/1503/x", 7), c.reads);
        if (!c.reads) {
            EXPECT_EQ(mLog.serviceLines(), Lines{kNotInitialized});
            EXPECT_EQ(mClient.availableToRead(), 7u) << "the owner's bytes were touched";
            EXPECT_TRUE(readAs({0, owner.pidFd.get(), owner.key}, "/shared/1503/drained", 7));
        }
    }
    EXPECT_EQ(readFile(kRootPath + "/shared/1503/x"), "owner's");
}

// The service object keeps the queue and drops it when its owner ends; the
// owner is played by a caller from another process, as the transport would
// report it.
// The client side in this process, and the service it attaches to.
class QueueOwnershipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(mClient.isValid());
        zyltest::makeDirs(kRootPath + "/shared/1503");
        mLog.clear();
    }

    bool configureAs(pid_t pid) {
        CallingIdentityScope caller(pid, getuid());
        return mService->configure(*mClient.getDesc());
    }

    bool readAs(pid_t pid, const std::string& path, int32_t count) {
        CallingIdentityScope caller(pid, getuid());
        return mService->request_read(path, count);
    }

    void send(const std::string& bytes) {
        ASSERT_TRUE(mClient.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    std::string dump() {
        return zyltest::readThroughPipe([this](const hidl_handle& fd) { mService->dump(fd, {}); });
    }

    static std::string ownerText(pid_t pid) {
        return zyltest::formatted(texts::kQueueOwner, pid) + "\n";
    }

    sp<ZylvndhalImpl> mService = new ZylvndhalImpl();
    ByteQueue mClient{64};
    LogCapture mLog;
};

TEST_F(QueueOwnershipTest, TheOwnersEndDropsTheQueueAtOnce) {
    OtherProcess other;
    const pid_t pid = other.pid();
    ASSERT_TRUE(configureAs(pid));
    send("orphaned");
    ASSERT_EQ(queueMappings(), 6) << "the client's three regions and the service's";

    other.end();
    EXPECT_TRUE(eventually([] { return queueMappings() == 3; })) << "the queue is still mapped";
    EXPECT_NE(dump().find(texts::kQueueNone), std::string::npos) << dump();
    EXPECT_EQ(mLog.serviceLines(),
              Lines{zyltest::I(zyltest::formatted(texts::kQueueOwnerEnded, pid))});
    for (pid_t caller : {pid, getpid()}) {
        mLog.clear();
        EXPECT_FALSE(readAs(caller, "/shared/1503/x", 8));
        EXPECT_EQ(mLog.serviceLines(), Lines{kNotInitialized});
    }
    // A later configure attaches a queue as ever.
    ASSERT_TRUE(configureAs(getpid()));
    send("anew");
    EXPECT_TRUE(readAs(getpid(), "/shared/1503/x", 4));
}

// The watcher of an owner that ends may want the lock just when configure
// replaces the queue or the last reference goes: neither may hang or use
// what is gone (AddressSanitizer watches the second).
TEST_F(QueueOwnershipTest, AnEndRacingReplacementOrDestructionIsHarmless) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        OtherProcess other;
        ASSERT_TRUE(configureAs(other.pid()));
        other.kill();
        ASSERT_TRUE(configureAs(getpid()));
        other.reap();
        send("kept");
        EXPECT_TRUE(readAs(getpid(), "/shared/1503/x", 4));
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        sp<ZylvndhalImpl> service = new ZylvndhalImpl();
        OtherProcess other;
        {
            CallingIdentityScope caller(other.pid(), getuid());
            ASSERT_TRUE(service->configure(*mClient.getDesc()));
        }
        other.kill();
        service.clear();
        other.reap();
    }
    EXPECT_TRUE(eventually([] { return queueMappings() == 6; }));
}

}  // namespace
