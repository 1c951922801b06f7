#include "StatsWatch.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace zylvndhal::cli {
namespace {

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char line[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof(line), pattern, args);
    va_end(args);
    return line;
}

uint64_t count(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

// A histogram's bucket counts by bound, the last bucket (no bound) under UINT64_MAX.
std::map<uint64_t, uint64_t> bucketsOf(const Json& method) {
    std::map<uint64_t, uint64_t> buckets;
    const auto list = method.find("latency_buckets");
    if (list == method.end() || !list->is_array()) return buckets;
    for (const Json& bucket : *list) {
        const Json& bound = bucket["le_ns"];
        buckets[bound.is_number_unsigned() ? bound.get<uint64_t>() : UINT64_MAX] +=
                count(bucket, "count");
    }
    return buckets;
}

// The p99 of the calls between two draws, from the difference of their histograms.
std::string intervalP99(const Json& now, const Json* before) {
    std::map<uint64_t, uint64_t> buckets = bucketsOf(now);
    uint64_t calls = 0;
    if (before != nullptr) {
        for (const auto& [bound, seen] : bucketsOf(*before)) buckets[bound] -= seen;
    }
    for (const auto& [bound, n] : buckets) calls += n;
    if (calls == 0) return "-";
    const uint64_t rank = (calls * 99 + 99) / 100;
    uint64_t seen = 0;
    for (const auto& [bound, n] : buckets) {
        seen += n;
        if (seen < rank) continue;
        if (bound == UINT64_MAX) return "long";
        return format("%.1f", static_cast<double>(bound) / 1000);
    }
    return "-";
}

double rate(uint64_t now, uint64_t before, double seconds) {
    return seconds > 0 && now >= before ? static_cast<double>(now - before) / seconds : 0;
}

}  // namespace

std::string watchFrame(const Json& now, const Json* before) {
    const double uptime = now["service"].value("uptime_s", 0.0);
    const double seconds =
            before != nullptr ? uptime - (*before)["service"].value("uptime_s", 0.0) : uptime;
    std::string text =
            format("service: up %.0f s; rates and p99 over the last %.1f s\n", uptime, seconds);
    text += format("%-30s %10s %10s %10s %10s\n", "method", "calls", "calls/s", "failures/s",
                   "p99 us");
    for (const auto& [name, method] : now["methods"].items()) {
        const Json* old = before != nullptr ? &(*before)["methods"][name] : nullptr;
        const uint64_t calls = count(method, "calls");
        text += format("%-30s %10" PRIu64 " %10.1f %10.1f %10s\n", name.c_str(), calls,
                       rate(calls, old != nullptr ? count(*old, "calls") : 0, seconds),
                       rate(count(method, "failures"), old != nullptr ? count(*old, "failures") : 0,
                            seconds),
                       intervalP99(method, old).c_str());
    }
    std::map<int64_t, uint64_t> callsBefore;
    if (before != nullptr) {
        for (const Json& caller : (*before)["callers"]) {
            callsBefore[caller.value("uid", int64_t{0})] = count(caller, "calls");
        }
    }
    text += format("%-12s %10s %10s\n", "caller uid", "calls", "calls/s");
    for (const Json& caller : now["callers"]) {
        const int64_t uid = caller.value("uid", int64_t{0});
        const uint64_t calls = count(caller, "calls");
        text += format("%-12s %10" PRIu64 " %10.1f\n",
                       uid == -1 ? "others" : std::to_string(uid).c_str(), calls,
                       rate(calls, callsBefore[uid], seconds));
    }
    const Json& transport = now["transport"];
    text += format("transport: %" PRIu64 " connections open; dropbox: %" PRIu64 " bytes in %" PRIu64
                   " files\n",
                   count(transport, "connections_open"), count(now["dropbox"], "bytes"),
                   count(now["dropbox"], "files"));
    return text;
}

}  // namespace zylvndhal::cli
