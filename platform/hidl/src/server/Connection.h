// One accepted connection: its socket, the peer process as the kernel saw it
// connect, and the frame it is receiving.
//
// Its events come one at a time (the epoll set arms it for one event): the
// thread that has the event owns `phase`, `frames` and `reply`. While it
// waits for budget, the park lock (ParkedConnections.h) owns `phase` and
// `frames` instead. The atomics are shared with the sweep.
#ifndef HIDL_SERVER_CONNECTION_H
#define HIDL_SERVER_CONNECTION_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "../ReceiveSpin.h"
#include "../frame/FrameAssembler.h"
#include "ConnectionPhase.h"
#include "Listener.h"
#include "PeerProcess.h"
#include "PendingReply.h"
#include "Watched.h"

namespace android::hardware::details {

struct Connection : Watched {
    Connection(android::base::unique_fd fd, PeerProcess peer, Listener* from, FrameBudget* budget)
        : Watched(Kind::kConnection),
          socket(std::move(fd)),
          pid(peer.credentials.pid),
          uid(peer.credentials.uid),
          pidFd(std::move(peer.pidFd)),
          processKey(peer.key),
          listener(from),
          frames(budget, BudgetHolder{processKey, uid}),
          reply(budget) {}

    const android::base::unique_fd socket;
    /** 0 for a process in a pid namespace this one cannot see. */
    const pid_t pid;
    const uid_t uid;
    /** The process that connected; below 0 when the kernel gave none. */
    const android::base::unique_fd pidFd;
    /** What the connection is counted by, and its calls known by. */
    const zylvndhal::posix::ProcessKey processKey;
    Listener* const listener;
    /** Where it stands in its life; the serving threads move it. */
    ConnectionPhase phase;
    FrameAssembler frames;
    /** The reply the peer has not taken yet; nothing is read while it waits. */
    PendingReply reply;
    /** How a lingering thread waits for the next frame; owned with `frames`. */
    ReceiveSpin nextFrameSpin{ReceiveSpin::kNextFrameWindowNs};
    /** When the frame in arrival must be whole (steady clock, ns); 0 for none. */
    std::atomic<int64_t> deadlineNs{0};
    /** When the peer must have taken its reply (steady clock, ns); 0 for none. */
    std::atomic<int64_t> replyDeadlineNs{0};
    /** From when its large frame is too slow to hold budget others wait for; 0 for never. */
    std::atomic<int64_t> slowSinceNs{0};
    /** Whether a thread may wait on it for its next frame; set before it is first armed. */
    bool lingers = true;
    /**
     * Whether its socket is in the epoll set (armed or not); a lingering
     * thread takes it out. Owned with `phase`.
     */
    bool inSet = true;
    /** Set once the sweep has shut the connection's reading side for a late frame. */
    std::atomic<bool> cut{false};
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_CONNECTION_H
