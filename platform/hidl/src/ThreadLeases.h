// A channel's places for connections, and the leases a calling thread keeps
// on them, one per channel it called, so that its next call on that channel
// needs neither the channel's lock nor a wake-up.
//
// Thread-safety: one per thread (thread_local); a lease is handed back to
// its channel through the channel's atomics.
#ifndef HIDL_THREADLEASES_H
#define HIDL_THREADLEASES_H

#include <hidl/transport/Client.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace android::hardware::details {

// One place of a channel's connections. `state` says who has it; the one
// that changes it from its own value hands the other fields over (release)
// to the one that changes it next (acquire). A cache line of its own: each
// calling thread writes its own connection's fields on every call.
struct alignas(64) ClientChannel::Connection {
    /** No socket: the channel's lock has the place. */
    static constexpr uint64_t kEmpty = 0;
    /** A call is making its socket, outside the lock. */
    static constexpr uint64_t kConnecting = 1;
    /** A call uses it. */
    static constexpr uint64_t kBusy = 2;
    /** Open and nobody's: a call takes it under the lock. */
    static constexpr uint64_t kFree = 3;
    /** From here on: open, the lease of the thread with holder state - kLeased. */
    static constexpr uint64_t kLeased = 4;

    std::atomic<uint64_t> state{kEmpty};
    android::base::unique_fd fd;
    /** Set by the call that uses it once it failed: it takes no more calls. */
    bool broken = false;
    /** How this connection's replies are waited for; used by the call that has it. */
    ReceiveSpin replySpin{ReceiveSpin::kReplyWindowNs};
    /** When its last reply came (steady clock, ns); 0 before the first. */
    int64_t lastReplyNs = 0;
};

// The connections this thread keeps leased, one per channel it called, and
// the number its leases hold them by. An entry is read only for the channel
// that is calling (its id names no other, ever) or, when the thread ends,
// through its weak reference; entries of channels that are gone are dropped
// when the thread next takes a lease.
class ThreadLeases {
  public:
    ThreadLeases() = default;
    ~ThreadLeases() {
        for (const Lease& lease : mLeases) {
            if (std::shared_ptr<ClientChannel> channel = lease.channel.lock()) {
                channel->endLease(lease.connection, holder());
            }
        }
    }
    ThreadLeases(const ThreadLeases&) = delete;
    ThreadLeases& operator=(const ThreadLeases&) = delete;

    /** This thread's state value for a connection it leases. */
    uint64_t holder() {
        if (mHolder == 0) mHolder = ClientChannel::Connection::kLeased + nextHolder();
        return mHolder;
    }

    ClientChannel::Connection* leaseOf(uint64_t channelId) const {
        for (const Lease& lease : mLeases) {
            if (lease.channelId == channelId) return lease.connection;
        }
        return nullptr;
    }

    // The lease this thread had on channel, if another, is free for any call.
    void lease(ClientChannel& channel, ClientChannel::Connection* connection) {
        ClientChannel::Connection* before = leaseOf(channel.mId);
        if (before != nullptr && before != connection) channel.endLease(before, holder());
        mLeases.erase(std::remove_if(mLeases.begin(), mLeases.end(),
                                     [&](const Lease& lease) {
                                         return lease.channelId == channel.mId ||
                                                lease.channel.expired();
                                     }),
                      mLeases.end());
        mLeases.push_back({channel.mId, channel.weak_from_this(), connection});
    }

  private:
    struct Lease {
        uint64_t channelId;
        std::weak_ptr<ClientChannel> channel;
        ClientChannel::Connection* connection;
    };

    static uint64_t nextHolder() {
        static std::atomic<uint64_t> holders{0};
        return holders.fetch_add(1, std::memory_order_relaxed);
    }

    uint64_t mHolder = 0;
    std::vector<Lease> mLeases;
};

}  // namespace android::hardware::details

#endif  // HIDL_THREADLEASES_H
