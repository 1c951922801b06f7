// What the serving threads' epoll set watches; each event's data points at one.
//
// Immutable after construction.
#ifndef HIDL_SERVER_WATCHED_H
#define HIDL_SERVER_WATCHED_H

namespace android::hardware::details {

struct Watched {
    enum class Kind { kListener, kConnection, kSweep, kStop };
    explicit Watched(Kind k) : kind(k) {}
    const Kind kind;
};

}  // namespace android::hardware::details

#endif  // HIDL_SERVER_WATCHED_H
