/*
 * Renders the service's figures as a text table or as one JSON object. statsTable and statsJson
 * each take one Figures snapshot and pass it to small helpers, one for each section, whose strings
 * are joined in order. The queue's state comes in from the caller as a QueueState, while its byte
 * count comes from the call figures. Start and uptime are not part of the snapshot and are read as
 * their section is built.
 */
#include "StatsDump.h"

#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "CallContext.h"
#include "stats/CallStats.h"
#include "stats/RefusalCounts.h"
#include "stats/StartTime.h"
#include "stats/TransportFigures.h"
#include "storage/DropboxUsage.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

using stats::CallFigures;
using stats::kMethods;
using stats::MethodFigures;
using stats::TransportFigures;
using storage::DropboxFigures;

// Everything the dump shows, read once.
struct Figures {
    // The members are filled one after another in this order, so calls that finish in between may
    // show in a later member and not in an earlier one.
    CallFigures calls = stats::CallStats::get().figures();
    TransportFigures transport = stats::transportFigures();
    DropboxFigures dropbox = dropboxUsage().figures();
    stats::RefusalFigures refusals = stats::RefusalCounts::get().figures();
};

// A method's failures: its failure answers and the calls the transport could not complete.
uint64_t failuresOf(const Figures& figures, stats::Method method) {
    // Both arrays are indexed by stats::indexOf. The two counts come from separate snapshots and
    // are added only here, so table and JSON agree on what a failure is.
    return figures.calls.methods[stats::indexOf(method)].failures +
           figures.transport.callErrors[stats::indexOf(method)];
}

// Microseconds with one decimal, cut and not rounded: 12345 ns gives 12 and 345 / 100 = 3, so
// "12.3"; 999 ns gives "0.9". The JSON uses the text unquoted as a number.
std::string micros(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof(text), "%" PRIu64 ".%" PRIu64, ns / 1000, ns % 1000 / 100);
    return text;
}

// Declared apart from its definition to carry the attribute, which lets the compiler check each
// call's arguments against its pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char line[256];
    va_list args;
    va_start(args, pattern);
    // vsnprintf writes at most 255 characters and the terminator, so a pattern's widths and
    // arguments have to fit in that.
    std::vsnprintf(line, sizeof(line), pattern, args);
    va_end(args);
    return line;
}

// A JSON member "name": value, with a separator before all but the first.
class JsonObject {
  public:
    JsonObject& number(const char* name, uint64_t value) {
        return raw(name, std::to_string(value));
    }
    JsonObject& signedNumber(const char* name, int64_t value) {
        return raw(name, std::to_string(value));
    }
    JsonObject& boolean(const char* name, bool value) {
        return raw(name, value ? "true" : "false");
    }
    // The value goes in as it stands, with no quoting or escaping: a string must arrive already
    // quoted, while numbers, null and nested objects must not be. Two members give {"calls": 3,
    // "failures": 0}. Returning *this lets calls be chained, and members keep the order of the
    // calls.
    JsonObject& raw(const char* name, const std::string& value) {
        mText += (mText.empty() ? "\"" : ", \"") + std::string(name) + "\": " + value;
        return *this;
    }
    std::string text() const { return "{" + mText + "}"; }

  private:
    std::string mText;
};

std::string latencyJson(const stats::LatencySummary& latency) {
    JsonObject object;
    object.raw("p50", micros(latency.p50Ns));
    object.raw("p90", micros(latency.p90Ns));
    object.raw("p99", micros(latency.p99Ns));
    object.raw("max", micros(latency.maxNs));
    return object.text();
}

// The histogram's buckets that hold a value: each its largest value in ns
// (null for the last, which has no bound) and its count.
std::string bucketsJson(const stats::LatencyHistogram::Counts& buckets) {
    std::string list;
    for (size_t i = 0; i < buckets.size(); ++i) {
        if (buckets[i] == 0) continue;
        JsonObject bucket;
        // The last bucket is open-ended, so upperBound is not asked for it and le_ns becomes null.
        // Counts are those of the single bucket, not running totals as in the OpenMetrics text.
        const bool last = i + 1 == buckets.size();
        bucket.raw("le_ns", last ? "null" : std::to_string(stats::LatencyHistogram::upperBound(i)))
                .number("count", buckets[i]);
        list += (list.empty() ? "" : ", ") + bucket.text();
    }
    return "[" + list + "]";
}

// One member per entry of kMethods, present even with no calls. The "failures" value already
// includes "transport_errors", so a reader must not add the two.
std::string methodsJson(const Figures& figures) {
    JsonObject methods;
    for (stats::Method method : kMethods) {
        const MethodFigures& m = figures.calls.methods[stats::indexOf(method)];
        JsonObject object;
        object.number("calls", m.calls)
                .number("failures", failuresOf(figures, method))
                .number("transport_errors", figures.transport.callErrors[stats::indexOf(method)])
                .number("bytes", m.bytesIn)
                .raw("latency_us", latencyJson(m.latency))
                .raw("latency_buckets", bucketsJson(m.buckets));
        methods.raw(stats::methodName(method), object.text());
    }
    return methods.text();
}

std::string callersJson(const Figures& figures) {
    std::string list;
    for (const stats::CallerFigures& caller : figures.calls.callers) {
        JsonObject object;
        // Signed, and written as the plain number even for stats::kOtherCallers, which the table
        // shows as "others".
        object.signedNumber("uid", caller.uid)
                .number("calls", caller.calls)
                .number("failures", caller.failures)
                .number("bytes_stored", caller.bytesStored)
                .raw("latency_us", latencyJson(caller.latency));
        list += (list.empty() ? "" : ", ") + object.text();
    }
    return "[" + list + "]";
}

std::string transportJson(const TransportFigures& t) {
    JsonObject object;
    for (const stats::TransportFigure& figure : stats::kTransportFigures) {
        // Each entry of kTransportFigures names a member of TransportFigures through a pointer to
        // member, so a new entry appears here, in the table and in the OpenMetrics text without
        // changes to them.
        object.number(figure.jsonName, t.*figure.member);
    }
    return object.text();
}

// The switch has no default, so a compiler that checks enum switches can point out a state added
// later; the return after it covers values outside the enum.
const char* countStateName(storage::CountState state) {
    switch (state) {
        case storage::CountState::kCounting:
            return "counting";
        case storage::CountState::kCounted:
            return "counted";
        case storage::CountState::kNotCounted:
            return texts::kNotCounted;
    }
    return "unknown";
}

// The reason names the root and what the system said: no quote or control character.
std::string notCountedReasonJson(const DropboxFigures& d) {
    if (d.state != storage::CountState::kNotCounted) return "null";
    std::string text;
    for (char c : d.notCountedReason) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61, below
        // 0x20, and be dropped. Quotes and backslashes are left out instead of escaped, so the
        // JSON string stays well formed.
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) text += c;
    }
    return "\"" + text + "\"";
}

// What the dropbox's count is, beside its bytes.
std::string countNote(const DropboxFigures& d) {
    switch (d.state) {
        case storage::CountState::kCounting:
            return " (still counting)";
        case storage::CountState::kCounted:
            return "";
        case storage::CountState::kNotCounted:
            return std::string(" (") + texts::kNotCounted + ": " + d.notCountedReason + ")";
    }
    return "";
}

// A share is a part of the quota, so without a quota there is nothing to show. The text reaches
// format as an argument and not as its pattern, so its percent sign stays literal.
std::string shareText(const DropboxFigures& d) {
    if (d.sharePerUidPercent == 0 || d.quotaBytes == 0) return "";
    return ", " + std::to_string(d.sharePerUidPercent) + " % of it per uid";
}

std::string dropboxJson(const DropboxFigures& d) {
    JsonObject object;
    // "counted" is false both while counting and after a failure; "count" tells the two apart, and
    // "not_counted_reason" is null except after a failure.
    object.number("bytes", d.bytes)
            .number("files", d.files)
            .boolean("counted", d.state == storage::CountState::kCounted)
            .raw("count", "\"" + std::string(countStateName(d.state)) + "\"")
            .raw("not_counted_reason", notCountedReasonJson(d))
            .number("quota_bytes", d.quotaBytes)
            .number("share_per_uid_percent", d.sharePerUidPercent)
            .number("reserve_bytes", d.reserveBytes)
            .number("free_bytes", d.freeBytes);
    return object.text();
}

std::string queueJson(const QueueState& queue, uint64_t bytesMoved) {
    JsonObject object;
    // Three cases: not known gives null for both members, known without a queue gives false and
    // null, and an attached queue gives true and its owner's pid. The moved bytes need no lock and
    // are written in each case.
    if (queue.known) {
        object.boolean("attached", queue.attached);
        object.raw("owner_pid", queue.attached ? std::to_string(queue.ownerPid) : "null");
    } else {
        object.raw("attached", "null").raw("owner_pid", "null");
    }
    object.number("bytes_moved", bytesMoved);
    return object.text();
}

std::string serviceJson() {
    char started[32];
    std::snprintf(started, sizeof(started), "%.3f", stats::startTime().unixSeconds);
    char uptime[32];
    std::snprintf(uptime, sizeof(uptime), "%.3f", stats::uptimeSeconds());
    JsonObject object;
    object.raw("started", "\"" + stats::startTimeUtc() + "\"")
            .raw("started_unix_s", started)
            .raw("uptime_s", uptime);
    return object.text();
}

// e.g. "3d 04:05:06" or "00:00:12".
std::string durationText(double seconds) {
    // Fractions are cut, and seconds must not be negative. For 273906: 273906 / 86400 = 3 days,
    // the rest 14706 / 3600 = 4 hours, 306 / 60 = 5 minutes and 6 seconds, so "3d 04:05:06".
    const uint64_t whole = static_cast<uint64_t>(seconds);
    const uint64_t days = whole / 86400;
    std::string text = days != 0 ? std::to_string(days) + "d " : "";
    return text + format("%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, whole % 86400 / 3600,
                         whole % 3600 / 60, whole % 60);
}

std::string serviceTable() {
    return texts::kStatsUptime + durationText(stats::uptimeSeconds()) + " since " +
           stats::startTimeUtc() + "\n";
}

std::string methodsTable(const Figures& figures) {
    // The header's widths must match those of the row pattern below, or the columns no longer line
    // up.
    std::string text = format("%-30s %10s %10s %14s %10s %10s %10s %10s\n", "method", "calls",
                              "failures", "bytes in", "p50 us", "p90 us", "p99 us", "max us");
    for (stats::Method method : kMethods) {
        const MethodFigures& m = figures.calls.methods[stats::indexOf(method)];
        text += format("%-30s %10" PRIu64 " %10" PRIu64 " %14" PRIu64 " %10s %10s %10s %10s\n",
                       stats::methodName(method), m.calls, failuresOf(figures, method), m.bytesIn,
                       micros(m.latency.p50Ns).c_str(), micros(m.latency.p90Ns).c_str(),
                       micros(m.latency.p99Ns).c_str(), micros(m.latency.maxNs).c_str());
    }
    return text;
}

std::string callersTable(const Figures& figures) {
    std::string text = format("%-12s %10s %10s %14s %10s\n", texts::kCallersColumn, "calls",
                              "failures", "bytes stored", "p99 us");
    for (const stats::CallerFigures& caller : figures.calls.callers) {
        const std::string uid =
                caller.uid == stats::kOtherCallers ? "others" : std::to_string(caller.uid);
        // The temporaries behind c_str() live until the end of the whole statement, so the
        // pointers are valid while format reads them.
        text += format("%-12s %10" PRIu64 " %10" PRIu64 " %14" PRIu64 " %10s\n", uid.c_str(),
                       caller.calls, caller.failures, caller.bytesStored,
                       micros(caller.latency.p99Ns).c_str());
    }
    return text;
}

std::string transportTable(const TransportFigures& t) {
    std::string text;
    for (const stats::TransportFigure& figure : stats::kTransportFigures) {
        // Each figure brings its own wording before and after the number; the closing newline is
        // added once, after the last one.
        text += figure.tableBefore + std::to_string(t.*figure.member) + figure.tableAfter;
    }
    return text + "\n";
}

// Zero means that no limit is set, for the quota and the reserve alike.
std::string limitText(uint64_t bytes) {
    return bytes == 0 ? "none" : std::to_string(bytes) + " bytes";
}

std::string dropboxTable(const DropboxFigures& d) {
    return format("dropbox: %" PRIu64 " bytes in %" PRIu64
                  " files%s; quota %s%s, reserve %s, %" PRIu64 " bytes free\n",
                  d.bytes, d.files, countNote(d).c_str(), limitText(d.quotaBytes).c_str(),
                  shareText(d).c_str(), limitText(d.reserveBytes).c_str(), d.freeBytes);
}

std::string queueTable(const QueueState& queue, uint64_t bytesMoved) {
    // Stays in place when the service lock could not be had in time, so that a missing look is not
    // shown as a missing queue.
    std::string owner = "unknown (a call holds the service lock)";
    if (queue.known) {
        owner = queue.attached ? "pid " + std::to_string(queue.ownerPid) : "none attached";
    }
    return "queue: owner " + owner + ", " + std::to_string(bytesMoved) + " bytes moved\n";
}

}  // namespace

std::string statsTable(const QueueState& queue) {
    // One snapshot serves all the sections, so the method and caller rows and the moved bytes come
    // from the same read of the call figures.
    const Figures figures;
    return serviceTable() + methodsTable(figures) + callersTable(figures) +
           transportTable(figures.transport) + dropboxTable(figures.dropbox) +
           stats::refusalsTable(figures.refusals) +
           queueTable(queue, figures.calls.queueBytesMoved);
}

std::string statsJson(const QueueState& queue) {
    const Figures figures;
    JsonObject object;
    object.number("schema", kStatsJsonSchema)
            .raw("service", serviceJson())
            .raw("methods", methodsJson(figures))
            .raw("callers", callersJson(figures))
            .raw("transport", transportJson(figures.transport))
            .raw("dropbox", dropboxJson(figures.dropbox))
            .raw("refusals", stats::refusalsJson(figures.refusals))
            .raw("queue", queueJson(queue, figures.calls.queueBytesMoved));
    return object.text() + "\n";
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
