// The calling side of the socket transport: a channel to one served
// instance, shared by the proxy of that instance.
//
// Thread-safe. Each calling thread makes its calls over a connection of its
// own, found without a lock; a channel keeps at most kMaxConnections of them
// (threads beyond that share them, one call at a time per connection), and
// those of ended threads serve new ones. New connections are made outside
// any lock and wait no longer than kGetServiceTimeoutMs. The channel turns a
// lost service into DEAD_OBJECT for every later call and tells each death
// recipient once; a service that closes a connection but still listens,
// in the same process, fails only that call.
#ifndef HIDL_TRANSPORT_CLIENT_H
#define HIDL_TRANSPORT_CLIENT_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/transport/Wire.h>

#include <atomic>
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
     * Connections a channel keeps for its calling threads; the death watch
     * has one more. Well below a service's default limit per process (64).
     */
    static constexpr size_t kMaxConnections = 16;

    /**
     * Connects to instance of fqName.
     * @param wait up to kGetServiceTimeoutMs for the service to appear
     * @return the channel, or null (logged with the reason) when nothing
     *         serves the instance or its socket directory is not safe
     */
    static std::shared_ptr<ClientChannel> open(const char* fqName, const std::string& instance,
                                               bool wait);

    ClientChannel(std::string name, std::string path, android::base::unique_fd first);
    ~ClientChannel();
    ClientChannel(const ClientChannel&) = delete;
    ClientChannel& operator=(const ClientChannel&) = delete;

    /**
     * One call: sends code with its arguments and waits for the reply.
     * @return the status of the call; when OK, reply holds the results
     */
    Status transact(uint32_t code, const WireWriter& arguments, Reply* reply);

    /** Tells recipient once when the service is lost; false when it is already lost. */
    bool linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie,
                     const wp<::android::hidl::base::V1_0::IBase>& who);
    bool unlinkToDeath(const sp<hidl_death_recipient>& recipient);

    /** Ends the death watch; called when the proxy goes. */
    void close();

    /** Connections the channel keeps for calls now, the death watch's not counted. */
    size_t connectionCount();

    /** One connection with its receive buffer; defined where it is used. */
    struct Connection;

  private:
    struct Recipient {
        sp<hidl_death_recipient> recipient;
        uint64_t cookie;
        wp<::android::hidl::base::V1_0::IBase> who;
    };

    std::shared_ptr<Connection> threadConnection();
    std::shared_ptr<Connection> bindConnection(Status* failure);
    std::shared_ptr<Connection> pickKeptConnection();
    void discard(Connection* connection);
    Status exchange(Connection& connection, uint32_t code, const WireWriter& arguments,
                    Reply* reply);
    Status connectFailed(int errnum, const std::string& error, bool absent);
    Status deadStatus();
    bool stillServed();
    Status lostUnlessServed(const std::string& why);
    Status lost(const std::string& why);
    void watchForDeath(int fd);

    /** Names the channel in each thread's table of connections; never reused. */
    const uint64_t mId;
    const std::string mName;
    const std::string mPath;
    /** The process that served the first connection, by its peer credentials. */
    const pid_t mServicePid;
    /** A pidfd of that process (it never names a reused pid); -1 when unknown. */
    const android::base::unique_fd mServiceProcess;
    std::atomic<bool> mDead{false};
    /** Guards what follows; never held while connecting, sending or receiving. */
    std::mutex mLock;
    std::vector<std::shared_ptr<Connection>> mConnections;
    size_t mConnecting = 0;
    std::vector<Recipient> mRecipients;
    android::base::unique_fd mWatch;
    bool mWatchStarting = false;
    bool mClosed = false;
    std::string mDeathReason;
};

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_CLIENT_H
