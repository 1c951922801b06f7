// The service process's campaign operator: remembers which campaigns run
// (by license serial, with their collectors) and which modules were started
// or stopped, and describes a module's state in a status text.
//
// Thread-safe. Campaign and module operations arrive one at a time under
// the service lock, status queries on any number of threads beside them.
// One plain mutex guards the state: each holder only copies or formats a
// little text, and a reader-preferring lock would let a stream of queries
// starve the operations, and the service lock with them.
#ifndef ZYLVNDHAL_HOST_SERVICE_CAMPAIGNOPERATOR_H
#define ZYLVNDHAL_HOST_SERVICE_CAMPAIGNOPERATOR_H

#include <posix/ThreadAnnotations.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::host {

/** Operation codes of the campaign and module entry points. */
inline constexpr uint32_t kOpStop = V1_0::protocol::kOperationStop;
inline constexpr uint32_t kOpStart = V1_0::protocol::kOperationStart;

/**
 * Longest status text: what the service's report carries, so a longer text
 * is cut here, where it can end in a visible "...".
 */
inline constexpr size_t kMaxStatusLength = V1_0::protocol::kMaxReportLength;

/**
 * What the operator keeps at most: clients choose the serials and lists, so
 * without a bound a stream of starts would grow the process without end.
 */
inline constexpr size_t kMaxCampaigns = 64;
/**
 * Modules whose state it keeps at most: a client chooses the numbers, up to
 * 2^31 of them. A module it knows may always change state.
 */
inline constexpr size_t kMaxModules = 256;
/** Longest license serial, in bytes. */
inline constexpr size_t kMaxSerialBytes = 256;
/** Longest collector list, in bytes: the names and one separator between each two. */
inline constexpr size_t kMaxCollectorListBytes = 256;

class CampaignOperator {
  public:
    enum class ModuleState { kNeverStarted, kStarted, kStopped };

    CampaignOperator() = default;
    CampaignOperator(const CampaignOperator&) = delete;
    CampaignOperator& operator=(const CampaignOperator&) = delete;

    /**
     * Starts the campaign of licenseSN with collectors (replacing the
     * collectors of a campaign that already runs), or stops it. A start
     * beyond kMaxCampaigns, kMaxSerialBytes or kMaxCollectorListBytes is
     * refused with a warning, and what runs stays as it was.
     * @param op kOpStart or kOpStop; anything else is logged and ignored
     */
    void operateCampaign(uint32_t op, std::string licenseSN, std::vector<std::string> collectors);

    /**
     * Starts or stops module moduleId. A module beyond the kMaxModules it
     * knows is refused with a warning, and its state stays "never started".
     * @param op kOpStart or kOpStop; anything else is logged and ignored
     */
    void operateModule(uint32_t op, uint32_t moduleId);

    /**
     * A readable status of module moduleId and the running campaigns, such as
     * "module 3: started; 1 campaign running: SN1 (collectors: a, b)".
     * At most kMaxStatusLength characters, never a zero byte.
     */
    std::string status(uint32_t moduleId) const;

    /**
     * Everything it keeps, one line per campaign, for the service's dump:
     * "campaigns running: 1\n  SN1: collectors a, b\nmodules started: 3\n...".
     */
    std::string summary() const;

    ModuleState moduleState(uint32_t moduleId) const;
    /** The collectors of the running campaign of licenseSN; nothing when none runs. */
    std::optional<std::vector<std::string>> collectorsOf(const std::string& licenseSN) const;
    size_t runningCampaigns() const;

  private:
    void startCampaign(std::string licenseSN, std::vector<std::string> collectors) EXCLUDES(mLock);
    bool isTooLarge(const std::string& licenseSN, const std::vector<std::string>& collectors) const;
    void stopCampaign(const std::string& licenseSN) EXCLUDES(mLock);
    ModuleState stateLocked(uint32_t moduleId) const REQUIRES(mLock);
    std::string describeCampaignsLocked() const REQUIRES(mLock);

    mutable std::mutex mLock;
    std::map<std::string, std::vector<std::string>> mCampaigns GUARDED_BY(mLock);  // by serial
    std::map<uint32_t, ModuleState> mModules GUARDED_BY(mLock);
};

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_CAMPAIGNOPERATOR_H
