// The service's figures in the OpenMetrics text format: one family per
// figure, the unit at the end of its name, counters with their "_total"
// samples, and the latencies as histograms whose bucket bounds are bounds of
// the service's own histogram, so that every count is exact. The histograms
// have no sum (the service keeps none, to keep a call's recording cheap),
// and so no _count either: the +Inf bucket counts every call.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "CallContext.h"
#include "StatsDump.h"
#include "stats/CallStats.h"
#include "stats/RefusalCounts.h"
#include "stats/StartTime.h"
#include "stats/TransportFigures.h"
#include "storage/DropboxUsage.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

using stats::LatencyHistogram;

// gauge() puts this in front of the name itself; callers of perMethod and of family() must add it,
// so a name passed to gauge() must come without it.
constexpr char kPrefix[] = "zylvndhal_";
// Bucket bounds 2^n - 1 ns for n from 10 to 34: 1.023 us to 17.2 s.
constexpr int kFirstBoundBit = 10;
// With 10 to 34 inclusive there are 25 finite bounds, and with +Inf 26 bucket samples for each
// method. Both ends change the series that a scraper sees.
constexpr int kLastBoundBit = 34;

// Collects the text in the order of the calls. The format does not allow families to interleave,
// so all samples of a family have to follow its family() call before the next one begins.
class MetricsText {
  public:
    /** A family's TYPE, UNIT (when unit is not empty) and HELP lines. */
    void family(const std::string& name, const char* type, const char* unit, const char* help) {
        mText += "# TYPE " + name + " " + type + "\n";
        // OpenMetrics requires the unit to be the end of the family's name, so a name with unit
        // "bytes" has to end in "_bytes".
        if (*unit != '\0') mText += "# UNIT " + name + " " + unit + "\n";
        mText += "# HELP " + name + " " + help + "\n";
    }
    void sample(const std::string& name, const std::string& labels, const std::string& value) {
        // labels is the comma-separated list without braces; when it is empty the braces are left
        // out too. For a counter the caller adds "_total" to the name.
        mText += name + (labels.empty() ? "" : "{" + labels + "}") + " " + value + "\n";
    }
    // The end marker must be the last line of the text, so this comes after every family.
    std::string finish() { return mText + "# EOF\n"; }

  private:
    std::string mText;
};

std::string number(uint64_t value) {
    return std::to_string(value);
}

std::string seconds(double value) {
    char text[40];
    // Fixed notation with six decimals, so a start time in epoch seconds is written out in full
    // and not with an exponent.
    std::snprintf(text, sizeof(text), "%.6f", value);
    return text;
}

// ns as seconds, exactly: "0.000001023".
std::string nsAsSeconds(uint64_t ns) {
    // Whole numbers throughout, since a double could round the last digits. 1500000000 ns becomes
    // "1.500000000" and then "1.5".
    char text[40];
    std::snprintf(text, sizeof(text), "%" PRIu64 ".%09" PRIu64, ns / 1000000000, ns % 1000000000);
    std::string exact = text;
    while (exact.back() == '0') exact.pop_back();
    // The zeros are stripped only back to the point, which keeps those of the whole part: 10 s
    // goes from "10.000000000" to "10." and here to "10".
    if (exact.back() == '.') exact.pop_back();
    return exact;
}

// The value is not escaped, so it must hold no quote, backslash or newline.
std::string label(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + value + "\"";
}

std::string methodLabel(stats::Method method) {
    return label("method", stats::methodName(method));
}

// A counter family with one sample per method.
template <typename Value>
void perMethod(MetricsText* text, const std::string& name, const char* unit, const char* help,
               Value value) {
    // The family is declared without "_total" and its samples carry it, as the format asks of
    // counters. value is called once for each method, and methods with a count of zero are written
    // as well.
    text->family(name, "counter", unit, help);
    for (stats::Method method : stats::kMethods) {
        text->sample(name + "_total", methodLabel(method), number(value(method)));
    }
}

void latencyHistograms(MetricsText* text, const stats::CallFigures& calls) {
    const std::string name = std::string(kPrefix) + "method_latency_seconds";
    text->family(name, "histogram", "seconds", "Time from a call's start to its answer.");
    for (stats::Method method : stats::kMethods) {
        const LatencyHistogram::Counts& buckets = calls.methods[stats::indexOf(method)].buckets;
        // Running total and position start anew for each method. Both only grow over the bounds,
        // which makes the samples cumulative, as the format requires, in a single walk over the
        // buckets.
        uint64_t below = 0;
        size_t next = 0;
        for (int bit = kFirstBoundBit; bit <= kLastBoundBit; ++bit) {
            // The 64-bit one is needed, since shifts up to 34 do not fit an int. Bit 10 gives 1024
            // - 1 = 1023 ns, written as le="0.000001023".
            const uint64_t bound = (uint64_t{1} << bit) - 1;
            // Takes in each bucket that ends at or below the bound. A bucket reaching past it
            // waits for a later bound, so a bound that is not also a bucket's own would count too
            // few.
            while (next < buckets.size() && LatencyHistogram::upperBound(next) <= bound) {
                below += buckets[next++];
            }
            text->sample(name + "_bucket",
                         methodLabel(method) + "," + label("le", nsAsSeconds(bound)),
                         number(below));
        }
        // Taken from the summary and not from below, which lacks the calls slower than the last
        // finite bound.
        const uint64_t count = calls.methods[stats::indexOf(method)].latency.count;
        text->sample(name + "_bucket", methodLabel(method) + "," + label("le", "+Inf"),
                     number(count));
    }
}

std::string uidLabel(int64_t uid) {
    return label("uid", uid == stats::kOtherCallers ? "others" : std::to_string(uid));
}

void callers(MetricsText* text, const stats::CallFigures& calls) {
    const std::string prefix = std::string(kPrefix) + "caller_";
    struct Counter {
        const char* name;
        const char* unit;
        const char* help;
        // A pointer to member lets one loop write all the counters; a further one needs just a row
        // in the table.
        uint64_t stats::CallerFigures::*member;
    };
    const Counter counters[] = {
            {"calls", "", "Calls of the heaviest callers by uid; uid others sums the rest.",
             &stats::CallerFigures::calls},
            {"failures", "", "Failure answers to the heaviest callers by uid.",
             &stats::CallerFigures::failures},
            {"stored_bytes", "bytes", "Bytes the heaviest callers stored in the dropbox.",
             &stats::CallerFigures::bytesStored},
    };
    // Counters outside and callers inside, so that the samples of each family stay together.
    for (const Counter& counter : counters) {
        text->family(prefix + counter.name, "counter", counter.unit, counter.help);
        for (const stats::CallerFigures& caller : calls.callers) {
            text->sample(prefix + counter.name + "_total", uidLabel(caller.uid),
                         number(caller.*counter.member));
        }
    }
    // A gauge, since a percentile can fall again. Percentiles of several callers cannot be added
    // up, unlike the counters above.
    text->family(prefix + "latency_p99_seconds", "gauge", "seconds",
                 "The 99th percentile of the heaviest callers' latencies.");
    for (const stats::CallerFigures& caller : calls.callers) {
        text->sample(prefix + "latency_p99_seconds", uidLabel(caller.uid),
                     nsAsSeconds(caller.latency.p99Ns));
    }
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size is compared first: with a longer end the subtraction would wrap around, and compare
    // would throw for a position past the text.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void transport(MetricsText* text, const stats::TransportFigures& figures) {
    for (const stats::TransportFigure& figure : stats::kTransportFigures) {
        const std::string name = std::string(kPrefix) + "transport_" + figure.jsonName;
        const bool count = figure.kind == stats::FigureKind::kCount;
        // The unit is read off the name, so a jsonName ending in "_bytes" gets the matching UNIT
        // line and others get none. A count becomes a counter with a "_total" sample, and other
        // kinds a gauge under the plain name.
        text->family(name, count ? "counter" : "gauge", endsWith(name, "_bytes") ? "bytes" : "",
                     count ? "A count of the transport's since the service started."
                           : "A level of the transport's, now or at its peak.");
        text->sample(count ? name + "_total" : name, "", number(figures.*figure.member));
    }
}

// A whole family with one unlabelled sample. The value comes as finished text, so numbers, seconds
// and flags can share it.
void gauge(MetricsText* text, const std::string& name, const char* unit, const char* help,
           const std::string& value) {
    text->family(std::string(kPrefix) + name, "gauge", unit, help);
    text->sample(std::string(kPrefix) + name, "", value);
}

void dropbox(MetricsText* text, const storage::DropboxFigures& d) {
    gauge(text, "dropbox_stored_bytes", "bytes", "Bytes of clients' files in the dropbox.",
          number(d.bytes));
    gauge(text, "dropbox_files", "", "Clients' files in the dropbox.", number(d.files));
    // 0 stands both for a count still running and for one that failed; the bytes and files above
    // are to be read together with it.
    gauge(text, "dropbox_counted", "", "1 once the dropbox's bytes and files are counted.",
          d.state == storage::CountState::kCounted ? "1" : "0");
    gauge(text, "dropbox_quota_bytes", "bytes", "The quota of clients' files; 0: none.",
          number(d.quotaBytes));
    gauge(text, "dropbox_share_per_uid_percent", "",
          "The part of the quota one uid may hold; 0: no share.", number(d.sharePerUidPercent));
    gauge(text, "dropbox_reserve_bytes", "bytes", "Free space kept; 0: none.",
          number(d.reserveBytes));
    gauge(text, "dropbox_free_bytes", "bytes", "Free space of the dropbox's file system.",
          number(d.freeBytes));
}

std::string reasonLabel(stats::RefusalReason reason) {
    return label("reason", stats::refusalReasonName(reason));
}

// Refused calls by reason, by method and reason, and by caller uid and reason.
void refusals(MetricsText* text, const stats::RefusalFigures& figures) {
    // The three families show the same snapshot from different sides, so a sum belongs within one
    // family and not across them.
    const std::string all = std::string(kPrefix) + "refusals";
    text->family(all, "counter", "", "Calls refused, by reason.");
    for (stats::RefusalReason reason : stats::kRefusalReasons) {
        text->sample(all + "_total", reasonLabel(reason),
                     number(figures.byReason[static_cast<size_t>(reason)]));
    }
    const std::string byMethod = std::string(kPrefix) + "method_refusals";
    text->family(byMethod, "counter", "", "Calls refused, by method and reason.");
    // Every pair of method and reason gets a sample, zeros included, so a new reason adds one
    // series for each method. By uid, only the callers listed in the figures appear.
    for (stats::Method method : stats::kMethods) {
        for (stats::RefusalReason reason : stats::kRefusalReasons) {
            text->sample(
                    byMethod + "_total", methodLabel(method) + "," + reasonLabel(reason),
                    number(figures.byMethod[stats::indexOf(method)][static_cast<size_t>(reason)]));
        }
    }
    const std::string byUid = std::string(kPrefix) + "caller_refusals";
    text->family(byUid, "counter", "", "Calls refused, by caller uid and reason.");
    for (const stats::UidRefusals& uid : figures.byUid) {
        for (stats::RefusalReason reason : stats::kRefusalReasons) {
            text->sample(byUid + "_total", uidLabel(uid.uid) + "," + reasonLabel(reason),
                         number(uid.byReason[static_cast<size_t>(reason)]));
        }
    }
}

void queue(MetricsText* text, const QueueState& queue, uint64_t bytesMoved) {
    // When the lock could not be had the gauge is left out, since a 0 would claim that no queue is
    // attached. The byte counter does not depend on the lock and is written either way.
    if (queue.known) {
        gauge(text, "queue_attached", "", "1 while a queue is attached.",
              queue.attached ? "1" : "0");
    }
    const std::string moved = std::string(kPrefix) + "queue_moved_bytes";
    text->family(moved, "counter", "bytes", "Bytes taken from the attached queue.");
    text->sample(moved + "_total", "", number(bytesMoved));
}

}  // namespace

std::string statsOpenMetrics(const QueueState& queueState) {
    // Read once and shared by the families below, so that the call counts, failures and latencies
    // belong to the same snapshot.
    const stats::CallFigures calls = stats::CallStats::get().figures();
    const stats::TransportFigures transportFigures = stats::transportFigures();
    MetricsText text;
    gauge(&text, "start_time_seconds", "seconds", "When the service started, since the epoch.",
          seconds(stats::startTime().unixSeconds));
    gauge(&text, "uptime_seconds", "seconds", "Time since the service started.",
          seconds(stats::uptimeSeconds()));
    const auto index = [](stats::Method method) { return stats::indexOf(method); };
    perMethod(&text, std::string(kPrefix) + "method_calls", "", "Calls by interface method.",
              [&](stats::Method m) { return calls.methods[index(m)].calls; });
    // Includes the transport errors, which also have a family of their own below, so the two must
    // not be added.
    perMethod(&text, std::string(kPrefix) + "method_failures", "",
              "Failure answers and calls the transport could not complete.", [&](stats::Method m) {
                  return calls.methods[index(m)].failures + transportFigures.callErrors[index(m)];
              });
    perMethod(&text, std::string(kPrefix) + "method_transport_errors", "",
              "Calls whose arguments could not be read or whose answer could not be sent.",
              [&](stats::Method m) { return transportFigures.callErrors[index(m)]; });
    perMethod(&text, std::string(kPrefix) + "method_received_bytes", "bytes",
              "Bytes of the calls' arguments.",
              [&](stats::Method m) { return calls.methods[index(m)].bytesIn; });
    latencyHistograms(&text, calls);
    callers(&text, calls);
    transport(&text, transportFigures);
    dropbox(&text, dropboxUsage().figures());
    refusals(&text, stats::RefusalCounts::get().figures());
    queue(&text, queueState, calls.queueBytesMoved);
    return text.finish();
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
