#include "CampaignOperator.h"

#include <log/log.h>

#include <cstdio>

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

constexpr char kEllipsis[] = "...";

// Names come from clients: control bytes (a zero byte would end the text
// the client receives) are shown as \xHH, an empty name as "".
std::string readable(const std::string& name) {
    if (name.empty()) return "\"\"";
    std::string out;
    // The unsigned type matters: as a signed char, a byte such as 0xc3 would be negative, pass the
    // c < 0x20 test and be escaped, which would break up UTF-8 names.
    for (unsigned char c : name) {
        // Cut only where a character begins.
        if (out.size() > kMaxStatusLength && (c & 0xc0) != 0x80) {
            out += kEllipsis;
            break;
        }
        // The backslash is escaped too, so a name that spells out \x00 in four characters shows as
        // \x5cx00 and cannot be taken for a zero byte.
        if (c < 0x20 || c == 0x7f || c == '\\') {
            // Room for the backslash, the x, two hex digits and the closing zero.
            char escape[5];
            std::snprintf(escape, sizeof(escape), "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

const char* stateName(CampaignOperator::ModuleState state) {
    switch (state) {
        case CampaignOperator::ModuleState::kStarted:
            return "started";
        case CampaignOperator::ModuleState::kStopped:
            return "stopped";
        case CampaignOperator::ModuleState::kNeverStarted:
            break;
    }
    return "never started";
}

// A client may send millions of collectors: the list is shown only as far
// as any text that holds it can be read.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (out.size() > kMaxStatusLength) {
            out += ", ...";
            break;
        }
        if (!out.empty()) out += ", ";
        out += readable(name);
    }
    return out;
}

// Cuts text to kMaxStatusLength, ending in "..." and never inside a UTF-8
// sequence.
void bound(std::string* text) {
    if (text->size() <= kMaxStatusLength) return;
    // sizeof counts the closing zero, so this leaves 3 bytes for the dots. If the cut falls on the
    // second byte of é (c3 a9), the loop steps back to c3 and the whole character is dropped.
    size_t cut = kMaxStatusLength - (sizeof(kEllipsis) - 1);
    while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xc0) == 0x80) --cut;
    text->resize(cut);
    *text += kEllipsis;
}

// The list as the client sent it: the names and a separator between each two.
size_t collectorListBytes(const std::vector<std::string>& collectors) {
    // The test for an empty list keeps 0 - 1 from wrapping. {"a", "bc"} counts 3 + 1 = 4 bytes;
    // since separators count, 258 empty names come to 257 bytes and exceed the limit of 256.
    size_t bytes = collectors.empty() ? 0 : collectors.size() - 1;
    for (const std::string& name : collectors) bytes += name.size();
    return bytes;
}

}  // namespace

void CampaignOperator::operateCampaign(uint32_t op, std::string licenseSN,
                                       std::vector<std::string> collectors) {
    switch (op) {
        case kOpStart:
            // Moving is fine because this path returns; the log line after the switch is reached
            // only with licenseSN intact.
            startCampaign(std::move(licenseSN), std::move(collectors));
            return;
        case kOpStop:
            stopCampaign(licenseSN);
            return;
    }
    ALOGE("campaign %s: unknown operation %u, ignored", readable(licenseSN).c_str(), op);
}

bool CampaignOperator::isTooLarge(const std::string& licenseSN,
                                  const std::vector<std::string>& collectors) const {
    // Escaped for the log only. The limits apply to the raw bytes: a 0x01 counts as one although
    // it is shown as four characters.
    const std::string name = readable(licenseSN);
    if (licenseSN.size() > kMaxSerialBytes) {
        ALOGW("campaign %s: serial of %zu bytes is longer than %zu, not started", name.c_str(),
              licenseSN.size(), kMaxSerialBytes);
        return true;
    }
    const size_t listBytes = collectorListBytes(collectors);
    if (listBytes > kMaxCollectorListBytes) {
        ALOGW("campaign %s: collector list of %zu bytes is longer than %zu, not started",
              name.c_str(), listBytes, kMaxCollectorListBytes);
        return true;
    }
    return false;
}

void CampaignOperator::startCampaign(std::string licenseSN, std::vector<std::string> collectors) {
    if (isTooLarge(licenseSN, collectors)) return;
    // Both texts are made before the serial and the list are moved into the map, and outside the
    // lock, so formatting does not hold up other threads.
    const std::string name = readable(licenseSN);
    const std::string collectorText = joined(collectors);
    bool restarted = false;
    bool full = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // A running campaign may always be restarted: that adds nothing.
        full = mCampaigns.size() >= kMaxCampaigns && mCampaigns.count(licenseSN) == 0;
        if (!full) {
            auto [entry, inserted] = mCampaigns.try_emplace(std::move(licenseSN));
            // Assigned for new and known serials alike: starting SN1 with a and then with b leaves
            // only b and logs "restarted". With 64 campaigns running, a 65th serial is refused,
            // but any of the 64 can still be restarted.
            entry->second = std::move(collectors);
            restarted = !inserted;
        }
    }
    if (full) {
        ALOGW("campaign %s: %zu campaigns run already, not started", name.c_str(), kMaxCampaigns);
        return;
    }
    ALOGI("campaign %s %s, collectors: %s", name.c_str(), restarted ? "restarted" : "started",
          collectorText.c_str());
}

void CampaignOperator::stopCampaign(const std::string& licenseSN) {
    size_t erased = 0;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Needs no size check: an overlong serial was not let in by startCampaign, so erase finds
        // nothing and returns 0.
        erased = mCampaigns.erase(licenseSN);
    }
    if (erased == 0) {
        ALOGW("campaign %s is not running, nothing to stop", readable(licenseSN).c_str());
    } else {
        ALOGI("campaign %s stopped", readable(licenseSN).c_str());
    }
}

void CampaignOperator::operateModule(uint32_t op, uint32_t moduleId) {
    if (op != kOpStart && op != kOpStop) {
        ALOGE("module %u: unknown operation %u, ignored", moduleId, op);
        return;
    }
    const ModuleState state = op == kOpStart ? ModuleState::kStarted : ModuleState::kStopped;
    bool full = false;
    {
        std::lock_guard<std::mutex> guard(mLock);
        full = mModules.size() >= kMaxModules && mModules.count(moduleId) == 0;
        if (!full) mModules[moduleId] = state;
    }
    if (full) {
        ALOGW("module %u: %zu modules known already, not %s", moduleId, kMaxModules,
              stateName(state));
        return;
    }
    ALOGI("module %u %s", moduleId, stateName(state));
}

std::string CampaignOperator::status(uint32_t moduleId) const {
    // Held for the whole text, so module and campaigns are shown as of one moment. The mutex is
    // not recursive: calling moduleState() here instead of stateLocked() would lock it twice.
    std::lock_guard<std::mutex> guard(mLock);
    std::string text =
            "module " + std::to_string(moduleId) + ": " + stateName(stateLocked(moduleId)) + "; ";
    text += describeCampaignsLocked();
    // Still needed after the check in describeCampaignsLocked(), which looks at the length before
    // adding a campaign and can overshoot by that entry.
    bound(&text);
    return text;
}

// Stops adding campaigns once the text is too long to report anyway.
std::string CampaignOperator::describeCampaignsLocked() const {
    if (mCampaigns.empty()) return "no campaign running";
    std::string text = std::to_string(mCampaigns.size()) +
                       (mCampaigns.size() == 1 ? " campaign running: " : " campaigns running: ");
    bool first = true;
    for (const auto& [licenseSN, collectors] : mCampaigns) {
        if (text.size() > kMaxStatusLength) break;
        if (!first) text += ", ";
        first = false;
        text += readable(licenseSN);
        text += collectors.empty() ? " (no collectors)"
                                   : " (collectors: " + joined(collectors) + ")";
    }
    return text;
}

// Lists each campaign without cutting the whole to kMaxStatusLength; only long names and collector
// lists are shortened.
std::string CampaignOperator::summary() const {
    std::lock_guard<std::mutex> guard(mLock);
    std::string text = "campaigns running: " + std::to_string(mCampaigns.size()) + "\n";
    for (const auto& [licenseSN, collectors] : mCampaigns) {
        text += "  " + readable(licenseSN) +
                (collectors.empty() ? ": no collectors\n"
                                    : ": collectors " + joined(collectors) + "\n");
    }
    std::string started;
    std::string stopped;
    for (const auto& [moduleId, state] : mModules) {
        // operateModule stores only started or stopped, so whatever is not started belongs in the
        // stopped list.
        std::string& list = state == ModuleState::kStarted ? started : stopped;
        list += (list.empty() ? "" : ", ") + std::to_string(moduleId);
    }
    text += "modules started: " + (started.empty() ? "none" : started) + "\n";
    text += "modules stopped: " + (stopped.empty() ? "none" : stopped) + "\n";
    return text;
}

CampaignOperator::ModuleState CampaignOperator::stateLocked(uint32_t moduleId) const {
    auto module = mModules.find(moduleId);
    return module != mModules.end() ? module->second : ModuleState::kNeverStarted;
}

CampaignOperator::ModuleState CampaignOperator::moduleState(uint32_t moduleId) const {
    std::lock_guard<std::mutex> guard(mLock);
    return stateLocked(moduleId);
}

std::optional<std::vector<std::string>> CampaignOperator::collectorsOf(
        const std::string& licenseSN) const {
    std::lock_guard<std::mutex> guard(mLock);
    auto campaign = mCampaigns.find(licenseSN);
    if (campaign == mCampaigns.end()) return std::nullopt;
    // Returns a copy, which stays valid when the campaign is later restarted or stopped. A
    // campaign without collectors gives an empty list, not nullopt.
    return campaign->second;
}

size_t CampaignOperator::runningCampaigns() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mCampaigns.size();
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
