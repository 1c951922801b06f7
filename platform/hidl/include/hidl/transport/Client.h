// The calling side of the socket transport: a channel to one served
// instance, shared by every proxy of that instance in the process.
//
// Thread-safe. The channel keeps at most kMaxConnections connections. A
// calling thread keeps the connection of its last call as its lease: its next
// call takes it back with one atomic exchange, no lock and no notify. A call
// without one (or whose lease another thread took) takes a free connection,
// makes a new one while the bound allows, takes one leased to a thread that
// is not calling, or waits until a call gives one back: a process never fails
// its own calls for having many threads or many proxies, and a lease never
// holds a connection beyond the bound. A thread that ends frees its leases.
// New connections are made outside any lock and wait no longer than
// kGetServiceTimeoutMs. The channel turns a lost service into DEAD_OBJECT for
// every later call and tells each death recipient once; a service that
// refuses a connection (a limit it names) or closes it but still listens, in
// the same process, fails only that call.
//
// The death watch runs on a detached thread of its own, started by the first
// linkToDeath(). The channel's destructor stops it by shutting the watch's
// socket; it is never joined, because the last reference to the channel may
// be dropped on that very thread. It is safe detached: it holds the channel
// only by a weak reference (a strong one only while it reports a loss) and
// shares its socket, so nothing it touches goes away under it.
#ifndef HIDL_TRANSPORT_CLIENT_H
#define HIDL_TRANSPORT_CLIENT_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/TransportLimits.h>
#include <hidl/transport/Wire.h>
#include <posix/ThreadAnnotations.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace android::hardware::details {

/** A reply frame and a reader positioned after its status. */
class Reply {
  public:
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    WireReader& reader() { return *mReader; }
    /** OK when the results were read exactly; otherwise a failed status saying why. */
    Status finish();

  private:
    friend class ClientChannel;
    Frame mFrame;
    std::optional<WireReader> mReader;
};

class ClientChannel : public std::enable_shared_from_this<ClientChannel> {
  public:
    /**
     * Connections a channel keeps for its calls; the death watch has one more.
     * One process's share of a service stays below what a service grants it.
     */
    static constexpr size_t kMaxConnections = 16;
    static_assert(kMaxConnections + 1 < ServerLimits{}.maxConnectionsPerProcess,
                  "a process's channel must stay within a service's limit per process");

    /**
     * The channel of instance of fqName: the one this process already has
     * with the process that serves it now, or a new one.
     * @param wait up to kGetServiceTimeoutMs for the service to appear
     * @return the channel, or null (logged with the reason) when nothing
     *         serves the instance or its socket directory is not trusted
     */
    static std::shared_ptr<ClientChannel> open(const char* fqName, const std::string& instance,
                                               bool wait);

    ClientChannel(std::string name, std::string path, android::base::unique_fd first);
    /** Ends the death watch. */
    ~ClientChannel();
    ClientChannel(const ClientChannel&) = delete;
    ClientChannel& operator=(const ClientChannel&) = delete;

    /**
     * One call: sends code with its arguments and waits for the reply.
     * @return the status of the call; when OK, reply holds the results
     */
    Status transact(uint32_t code, const WireWriter& arguments, Reply* reply);

    /**
     * Tells recipient once when the service is lost; false when it is already lost.
     * @param who the proxy that links it, handed to the recipient
     */
    bool linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                     const wp<::android::hidl::base::V1_0::IBase>& who);
    /** Unlinks what who linked for recipient. */
    bool unlinkToDeath(const sp<hidl_death_recipient>& recipient,
                       const wp<::android::hidl::base::V1_0::IBase>& who);
    /** Forgets every recipient that who linked; called when the proxy goes. */
    void forget(const ::android::hidl::base::V1_0::IBase* who);

    /** Connections the channel keeps for calls now, free or in use, the death watch's not
     * counted. */
    size_t connectionCount();

    /** One connection; defined where it is used. */
    struct Connection;

  private:
    struct Recipient {
        sp<hidl_death_recipient> recipient;
        uint64_t cookie;
        wp<::android::hidl::base::V1_0::IBase> who;
    };

    /** Unique in the process, never reused: how a thread's lease names its channel. */
    const uint64_t mId;

    bool adopt(android::base::unique_fd* connection, pid_t servicePid) EXCLUDES(mLock);
    /** The connection for a call, the thread's lease when it can; null (with failure) if none. */
    Connection* acquire(Status* failure) EXCLUDES(mLock);
    /**
     * Waits for a connection to take or a place in the bound for a new one
     * (then *connecting is set); null when the service is lost.
     * @param reuseFirst take one leased to a thread that is not calling
     *        before making one
     */
    Connection* reserve(bool reuseFirst, bool* connecting) EXCLUDES(mLock);
    Connection* takeIdle(bool leasedToo) REQUIRES(mLock);
    /** After a new connection was tried: false when it failed or the service was lost. */
    bool endConnecting(Connection* connection, android::base::unique_fd made) EXCLUDES(mLock);
    /** After its call: the connection stays the thread's lease, or is closed if broken. */
    void giveBack(Connection* connection) EXCLUDES(mLock);
    void close(Connection* connection) EXCLUDES(mLock);
    /**
     * After connection was put in state expected: closes it when the service
     * was lost meanwhile, else wakes a call waiting in reserve().
     */
    void settleReturned(Connection* connection, uint64_t expected) EXCLUDES(mLock);
    /** Wakes a call waiting in reserve(), if any; cheap when none waits. */
    void wakeWaiter() EXCLUDES(mLock);
    /** A thread that ended lets its lease go. */
    void endLease(Connection* connection, uint64_t holder);
    friend class ThreadLeases;
    Status exchange(Connection& connection, uint32_t code, const WireWriter& arguments,
                    Reply* reply);
    Status connectFailed(int errnum, const std::string& error, bool absent);
    Status deadStatus() EXCLUDES(mLock);
    bool stillServed() EXCLUDES(mLock);
    Status lostUnlessServed(const std::string& why) EXCLUDES(mLock);
    Status lost(const std::string& why) EXCLUDES(mLock);
    static void watchForDeath(std::weak_ptr<ClientChannel> channel,
                              std::shared_ptr<android::base::unique_fd> watch);
    void watchEnded(const std::string& lostBecause, bool mayStillServe) EXCLUDES(mLock);

    const std::string mName;
    const std::string mPath;
    /** The process that served the first connection, by its peer credentials. */
    const pid_t mServicePid;
    /** A pidfd of that process (it never names a reused pid); -1 when unknown. */
    const android::base::unique_fd mServiceProcess;
    std::atomic<bool> mDead{false};
    /** Guards what follows; never held while connecting, sending or receiving. */
    std::mutex mLock;
    /**
     * kMaxConnections places for connections, fixed for the channel's life.
     * Who owns a place's other fields is told by its atomic state (Client.cpp):
     * the lock for an empty one, else the call that holds it.
     */
    const std::unique_ptr<Connection[]> mSlots;
    /** Connections kept: free, leased or in use. */
    size_t mOpen GUARDED_BY(mLock) = 0;
    size_t mConnecting GUARDED_BY(mLock) = 0;
    /** Calls in reserve() that may wait: a connection given back then wakes one. */
    std::atomic<unsigned> mWaiting{0};
    /** Signalled when a connection is given back or a place in the bound is left. */
    std::condition_variable mFreed;
    std::vector<Recipient> mRecipients GUARDED_BY(mLock);
    /** The death watch's connection, shared with its thread; null while none runs. */
    std::shared_ptr<android::base::unique_fd> mWatch GUARDED_BY(mLock);
    bool mWatchStarting GUARDED_BY(mLock) = false;
    std::string mDeathReason GUARDED_BY(mLock);
};

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_CLIENT_H
