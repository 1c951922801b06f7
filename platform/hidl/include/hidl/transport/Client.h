// The calling side of the socket transport: a channel to one served
// instance, shared by the proxy of that instance.
//
// Thread-safe: each call takes a connection of its own (an idle one, or a
// new one), so calls from several threads are in flight at once. The channel
// turns a lost service into DEAD_OBJECT for every later call and tells each
// death recipient once.
#ifndef HIDL_TRANSPORT_CLIENT_H
#define HIDL_TRANSPORT_CLIENT_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/transport/Wire.h>

#include <memory>
#include <mutex>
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
    std::unique_ptr<WireReader> mReader;
};

class ClientChannel : public std::enable_shared_from_this<ClientChannel> {
  public:
    /**
     * Connects to instance of fqName.
     * @param wait up to kGetServiceTimeoutMs for the service to appear
     * @return the channel, or null (logged) when nothing serves the instance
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

  private:
    struct Recipient {
        sp<hidl_death_recipient> recipient;
        uint64_t cookie;
        wp<::android::hidl::base::V1_0::IBase> who;
    };

    android::base::unique_fd takeConnection(int* errnum);
    void returnConnection(android::base::unique_fd connection);
    Status deadStatus();
    Status lost(const std::string& why);
    void watchForDeath(int fd);

    const std::string mName;
    const std::string mPath;
    std::mutex mLock;
    std::vector<android::base::unique_fd> mIdle;
    std::vector<Recipient> mRecipients;
    android::base::unique_fd mWatch;
    bool mDead = false;
    bool mClosed = false;
    std::string mDeathReason;
};

}  // namespace android::hardware::details

#endif  // HIDL_TRANSPORT_CLIENT_H
