// Refusals of the service's calls, by why: counted per reason, per method
// and per caller uid, with the latest refusal's text per uid, so that a
// client whose call got the failure answer can learn why. A call counts one
// refusal at most, the first that was noted while it ran (RefusalScope,
// which CallRecord opens). The uid table has a fixed size: a uid beyond it
// takes the slot of the uid refused longest ago, whose counts go to the
// others' row (uid -1).
//
// Thread-safety: safe on any number of threads; one short lock, never held
// over a system call.
#ifndef ZYLVNDHAL_STATS_REFUSALCOUNTS_H
#define ZYLVNDHAL_STATS_REFUSALCOUNTS_H

#include <posix/ThreadAnnotations.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Method.h"

namespace vendor::tevo::hardware::zylvndhal::stats {

enum class RefusalReason : uint8_t {
    kQuota,
    kShare,
    kReserve,
    kNoSpace,
    kConfinement,
    kReservedName,
    kIoError,
};

inline constexpr size_t kRefusalReasonCount = 7;

/** Every reason, in the order the figures show them. */
inline constexpr RefusalReason kRefusalReasons[kRefusalReasonCount] = {
        RefusalReason::kQuota,   RefusalReason::kShare,       RefusalReason::kReserve,
        RefusalReason::kNoSpace, RefusalReason::kConfinement, RefusalReason::kReservedName,
        RefusalReason::kIoError,
};

/** The reason's name in the figures: "quota", "share", ..., "reserved_name", "io_error". */
const char* refusalReasonName(RefusalReason reason);

using RefusalTally = std::array<uint64_t, kRefusalReasonCount>;

struct UidRefusals {
    /** -1 for the uids the table could not keep apart. */
    int64_t uid = 0;
    RefusalTally byReason{};
};

struct LatestRefusal {
    int64_t uid = 0;
    /** None when the refusal came from outside an interface call. */
    std::optional<Method> method;
    RefusalReason reason = RefusalReason::kQuota;
    /** As the client is told it, e.g. "refused by the dropbox quota: 5.4 MiB of 8 MiB used". */
    std::string text;
    /** When it was: milliseconds since the epoch, and how long ago. */
    int64_t atUnixMs = 0;
    uint64_t ageMs = 0;
};

struct RefusalFigures {
    RefusalTally byReason{};
    std::array<RefusalTally, kMethodCount> byMethod{};
    /** Uids with a refusal, in the order first refused; the others last. */
    std::vector<UidRefusals> byUid;
    /** One per uid in the table, newest first. */
    std::vector<LatestRefusal> latest;

    uint64_t total() const;
};

class RefusalCounts {
  public:
    /** The process's one set. */
    static RefusalCounts& get();

    RefusalCounts() = default;
    RefusalCounts(const RefusalCounts&) = delete;
    RefusalCounts& operator=(const RefusalCounts&) = delete;

    void record(std::optional<Method> method, uid_t uid, RefusalReason reason, std::string text)
            EXCLUDES(mLock);
    RefusalFigures figures() const EXCLUDES(mLock);

    static constexpr size_t kUidSlots = 64;

  private:
    struct Slot {
        bool used = false;
        UidRefusals counts;
        LatestRefusal latest;
        int64_t latestNs = 0;
        uint64_t firstSeen = 0;
    };

    mutable std::mutex mLock;
    RefusalTally mByReason GUARDED_BY(mLock){};
    std::array<RefusalTally, kMethodCount> mByMethod GUARDED_BY(mLock){};
    std::array<Slot, kUidSlots> mSlots GUARDED_BY(mLock);
    RefusalTally mOthers GUARDED_BY(mLock){};
    uint64_t mNextSeen GUARDED_BY(mLock) = 0;
};

/** The refusal, if any, that one interface call noted. One per call, used by its thread. */
class RefusalScope {
  public:
    explicit RefusalScope(Method method) : mMethod(method) {}
    RefusalScope(const RefusalScope&) = delete;
    RefusalScope& operator=(const RefusalScope&) = delete;

    /** The call is refused for reason, text as its client is told; the first refusal counts. */
    void note(RefusalReason reason, std::string text);
    /** Counts the noted refusal, if any, for uid; once. */
    void report(uid_t uid);

  private:
    const Method mMethod;
    std::optional<RefusalReason> mReason;
    std::string mText;
};

/**
 * A call for uid is refused for reason, text as its client is told: noted in
 * the call's scope, counted when the call reports it, for its method; without
 * a scope (a component used on its own) counted at once, for no method.
 */
void noteRefusal(RefusalScope* scope, uid_t uid, RefusalReason reason, std::string text);

/** The refusals as the stats table shows them: per reason, method and uid, and the latest texts. */
std::string refusalsTable(const RefusalFigures& figures);
/**
 * The refusals as one JSON object: {"by_reason": {...}, "by_method": {...},
 * "by_uid": [...], "latest": [...]}.
 */
std::string refusalsJson(const RefusalFigures& figures);

}  // namespace vendor::tevo::hardware::zylvndhal::stats

#endif  // ZYLVNDHAL_STATS_REFUSALCOUNTS_H
