#include "RefusalCounts.h"

#include <posix/NoDestructor.h>
#include <posix/SteadyClock.h>
#include <time.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace vendor::tevo::hardware::zylvndhal::stats {

namespace {

// A refusal's text is made by the service, but may name a client's path.
constexpr size_t kMaxTextLength = 256;

void addTally(RefusalTally* to, const RefusalTally& from) {
    for (size_t i = 0; i < kRefusalReasonCount; ++i) (*to)[i] += from[i];
}

uint64_t sum(const RefusalTally& tally) {
    uint64_t total = 0;
    for (uint64_t count : tally) total += count;
    return total;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string tallyJson(const RefusalTally& tally) {
    std::string out;
    for (RefusalReason reason : kRefusalReasons) {
        out += (out.empty() ? "\"" : ", \"") + std::string(refusalReasonName(reason)) +
               "\": " + std::to_string(tally[static_cast<size_t>(reason)]);
    }
    return "{" + out + "}";
}

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

const char* refusalReasonName(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::kQuota:
            return "quota";
        case RefusalReason::kShare:
            return "share";
        case RefusalReason::kReserve:
            return "reserve";
        case RefusalReason::kNoSpace:
            return "no_space";
        case RefusalReason::kConfinement:
            return "confinement";
        case RefusalReason::kReservedName:
            return "reserved_name";
        case RefusalReason::kIoError:
            return "io_error";
    }
    return "unknown";
}

uint64_t RefusalFigures::total() const {
    return sum(byReason);
}

RefusalCounts& RefusalCounts::get() {
    static ::zylvndhal::posix::NoDestructor<RefusalCounts> counts;
    return *counts;
}

void RefusalCounts::record(std::optional<Method> method, uid_t uid, RefusalReason reason,
                           std::string text) {
    if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
    const size_t index = static_cast<size_t>(reason);
    const int64_t nowNs = ::zylvndhal::posix::steadyNowNs();
    std::lock_guard<std::mutex> guard(mLock);
    ++mByReason[index];
    if (method.has_value()) ++mByMethod[indexOf(*method)][index];
    Slot* slot = nullptr;
    Slot* oldest = nullptr;
    for (Slot& candidate : mSlots) {
        if (candidate.used && candidate.counts.uid == static_cast<int64_t>(uid)) {
            slot = &candidate;
            break;
        }
        if (!candidate.used) {
            if (oldest == nullptr || oldest->used) oldest = &candidate;
        } else if (oldest == nullptr || (oldest->used && candidate.latestNs < oldest->latestNs)) {
            oldest = &candidate;
        }
    }
    if (slot == nullptr) {
        slot = oldest;
        if (slot->used) addTally(&mOthers, slot->counts.byReason);
        *slot = Slot{};
        slot->used = true;
        slot->counts.uid = uid;
        slot->firstSeen = mNextSeen++;
    }
    ++slot->counts.byReason[index];
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t unixMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    slot->latest = {static_cast<int64_t>(uid), method, reason, std::move(text), unixMs, 0};
    slot->latestNs = nowNs;
}

RefusalFigures RefusalCounts::figures() const {
    RefusalFigures figures;
    const int64_t nowNs = ::zylvndhal::posix::steadyNowNs();
    std::lock_guard<std::mutex> guard(mLock);
    figures.byReason = mByReason;
    figures.byMethod = mByMethod;
    std::vector<const Slot*> used;
    for (const Slot& slot : mSlots) {
        if (slot.used) used.push_back(&slot);
    }
    std::sort(used.begin(), used.end(),
              [](const Slot* a, const Slot* b) { return a->firstSeen < b->firstSeen; });
    for (const Slot* slot : used) figures.byUid.push_back(slot->counts);
    if (sum(mOthers) != 0) figures.byUid.push_back({-1, mOthers});
    std::sort(used.begin(), used.end(),
              [](const Slot* a, const Slot* b) { return a->latestNs > b->latestNs; });
    for (const Slot* slot : used) {
        LatestRefusal latest = slot->latest;
        latest.ageMs = nowNs > slot->latestNs
                               ? static_cast<uint64_t>(nowNs - slot->latestNs) / 1000000
                               : 0;
        figures.latest.push_back(std::move(latest));
    }
    return figures;
}

void noteRefusal(RefusalScope* scope, uid_t uid, RefusalReason reason, std::string text) {
    if (scope != nullptr) {
        scope->note(reason, std::move(text));
        return;
    }
    RefusalCounts::get().record(std::nullopt, uid, reason, std::move(text));
}

void RefusalScope::note(RefusalReason reason, std::string text) {
    if (mReason.has_value()) return;
    mReason = reason;
    mText = std::move(text);
}

void RefusalScope::report(uid_t uid) {
    if (!mReason.has_value()) return;
    RefusalCounts::get().record(mMethod, uid, *mReason, std::move(mText));
    mReason.reset();
}

std::string refusalsTable(const RefusalFigures& figures) {
    std::string text = "refusals: " + std::to_string(figures.total());
    if (figures.total() == 0) return text + "\n";
    std::vector<std::string> reasons;
    for (RefusalReason reason : kRefusalReasons) {
        const uint64_t count = figures.byReason[static_cast<size_t>(reason)];
        if (count != 0)
            reasons.push_back(std::string(refusalReasonName(reason)) + " " + std::to_string(count));
    }
    text += " (" + join(reasons) + ")\n";
    for (Method method : kMethods) {
        const RefusalTally& tally = figures.byMethod[indexOf(method)];
        if (sum(tally) == 0) continue;
        text += "  " + std::string(methodName(method)) + ": " + std::to_string(sum(tally)) + "\n";
    }
    for (const UidRefusals& uid : figures.byUid) {
        const std::string who = uid.uid < 0 ? "others" : "uid " + std::to_string(uid.uid);
        text += "  " + who + ": " + std::to_string(sum(uid.byReason)) + "\n";
    }
    for (const LatestRefusal& latest : figures.latest) {
        text += "  latest of uid " + std::to_string(latest.uid) + " (" +
                (latest.method.has_value() ? methodName(*latest.method) : "no call") + ", " +
                std::to_string(latest.ageMs / 1000) + " s ago): " + latest.text + "\n";
    }
    return text;
}

std::string refusalsJson(const RefusalFigures& figures) {
    std::vector<std::string> methods;
    for (Method method : kMethods) {
        methods.push_back("\"" + std::string(methodName(method)) +
                          "\": " + tallyJson(figures.byMethod[indexOf(method)]));
    }
    std::vector<std::string> uids;
    for (const UidRefusals& uid : figures.byUid) {
        uids.push_back("{\"uid\": " + std::to_string(uid.uid) +
                       ", \"refusals\": " + std::to_string(sum(uid.byReason)) +
                       ", \"by_reason\": " + tallyJson(uid.byReason) + "}");
    }
    std::vector<std::string> latest;
    for (const LatestRefusal& refusal : figures.latest) {
        const std::string method =
                refusal.method.has_value() ? jsonString(methodName(*refusal.method)) : "null";
        latest.push_back("{\"uid\": " + std::to_string(refusal.uid) + ", \"method\": " + method +
                         ", \"reason\": " + jsonString(refusalReasonName(refusal.reason)) +
                         ", \"text\": " + jsonString(refusal.text) +
                         ", \"at_unix_ms\": " + std::to_string(refusal.atUnixMs) +
                         ", \"age_ms\": " + std::to_string(refusal.ageMs) + "}");
    }
    return "{\"by_reason\": " + tallyJson(figures.byReason) + ", \"by_method\": {" + join(methods) +
           "}, \"by_uid\": [" + join(uids) + "], \"latest\": [" + join(latest) + "]}";
}

}  // namespace vendor::tevo::hardware::zylvndhal::stats
