// The stats subcommand: the service's figures as its table, as JSON, in the
// OpenMetrics text format, redrawn with rates (--watch) or one method's
// latency histogram (--histogram).
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../ServiceDump.h"
#include "../StatsHistogram.h"
#include "../StatsWatch.h"
#include "Commands.h"

namespace zylvndhal::cli {
namespace {

enum class View { kTable, kOpenMetrics, kWatch, kHistogram };

struct StatsRequest {
    View view = View::kTable;
    double watchSeconds = 2;
    std::string method;
};

constexpr double kMaxWatchSeconds = 3600;

std::optional<double> watchInterval(const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.1 ||
        seconds > kMaxWatchSeconds) {
        return std::nullopt;
    }
    return seconds;
}

Outcome stats(const Invocation& in, const StatsRequest& request);

// The arguments: at most one of the views, with its value.
Plan planStats(const Request& rq) {
    StatsRequest request;
    const std::vector<std::string>& args = rq.args;
    const auto refuse = [](const std::string& why) {
        return Plan::refuse(ExitStatus::kUsage, why + " (see zylvndhal-cli stats --help)");
    };
    if (!args.empty()) {
        const std::string& view = args[0];
        if (view == "--openmetrics" && args.size() == 1) {
            request.view = View::kOpenMetrics;
        } else if (view == "--watch" && args.size() <= 2) {
            request.view = View::kWatch;
            if (args.size() == 2) {
                const std::optional<double> seconds = watchInterval(args[1]);
                if (!seconds) {
                    return refuse("--watch SECONDS must be a number from 0.1 to 3600, not \"" +
                                  args[1] + "\"");
                }
                request.watchSeconds = *seconds;
            }
        } else if (view == "--histogram" && args.size() == 2) {
            request.view = View::kHistogram;
            request.method = args[1];
        } else if (view == "--histogram" && args.size() == 1) {
            return refuse("--histogram needs a METHOD, e.g. write_data_to_vendor_dropbox");
        } else {
            return refuse("usage: stats [--openmetrics | --watch [SECONDS] | --histogram METHOD]");
        }
    }
    if (rq.options.json && request.view != View::kTable) {
        return refuse("--json gives the figures as JSON; it goes with no other view");
    }
    return Plan::run([request](const Invocation& in) { return stats(in, request); });
}

Outcome figuresJson(const Invocation& in, Json* figures) {
    std::string text;
    Outcome outcome = dumpWith(in, {"--stats", "--json"}, &text);
    if (!outcome.ok()) return outcome;
    *figures = Json::parse(text, nullptr, false);
    if (figures->is_discarded() || !figures->is_object()) {
        outcome.fail(ExitStatus::kUnavailable, "the service's figures are no JSON object");
    }
    return outcome;
}

Outcome textView(const Invocation& in, const char* option) {
    std::string text;
    Outcome outcome = dumpWith(in, {"--stats", option}, &text);
    if (outcome.ok()) outcome.addText(text);
    return outcome;
}

// Redraws until interrupted; on a terminal the screen is cleared first, as
// top does, elsewhere each frame follows the one before.
Outcome watch(const Invocation& in, double seconds) {
    std::optional<Json> before;
    for (;;) {
        Json figures;
        Outcome outcome = figuresJson(in, &figures);
        if (!outcome.ok()) return outcome;
        std::string frame = watchFrame(figures, before ? &*before : nullptr);
        if (in.outIsTerminal) frame = "\033[H\033[2J" + frame;
        *in.out << frame << (in.outIsTerminal ? "" : "\n") << std::flush;
        before = std::move(figures);
        if (in.deadline != nullptr) in.deadline->suspend();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        if (in.deadline != nullptr) in.deadline->resume();
    }
}

Outcome histogram(const Invocation& in, const std::string& method) {
    Json figures;
    Outcome outcome = figuresJson(in, &figures);
    if (!outcome.ok()) return outcome;
    const Json& methods = figures["methods"];
    if (!methods.contains(method)) {
        std::string known;
        for (const auto& [name, value] : methods.items()) known += " " + name;
        outcome.fail(ExitStatus::kUsage, "no method \"" + method + "\"; the methods:" + known);
        return outcome;
    }
    outcome.addText(histogramText(method, methods[method]));
    return outcome;
}

Outcome stats(const Invocation& in, const StatsRequest& request) {
    switch (request.view) {
        case View::kOpenMetrics:
            return textView(in, "--openmetrics");
        case View::kWatch:
            return watch(in, request.watchSeconds);
        case View::kHistogram:
            return histogram(in, request.method);
        case View::kTable:
            break;
    }
    if (!in.options.json) return textView(in, "--table");
    Json figures;
    Outcome outcome = figuresJson(in, &figures);
    if (outcome.ok()) outcome.set("stats", std::move(figures));
    return outcome;
}

}  // namespace

Command statsCommand() {
    Command command{
            "stats",
            {},
            "[VIEW]",
            "show the service's figures since it started",
            "The service's start and uptime; per method: calls, failures, bytes in and "
            "latency (p50, p90, p99, max); for the 32 heaviest caller uids: calls, failures, "
            "bytes stored and p99 latency, the others summed; the transport's connections, "
            "refusals, parked frames and budget; the dropbox's bytes, files, quota, reserve and "
            "free space; the queue's owner and bytes moved. With --json the service's JSON "
            "object is the \"stats\" field (its fields are in docs/cli.md).\n"
            "VIEW, instead of the table:\n"
            "  --openmetrics       the figures in the OpenMetrics text format\n"
            "  --watch [SECONDS]   redraw them every SECONDS (default 2) with the rates\n"
            "                      since the draw before, until interrupted; plain frames\n"
            "                      when the output is no terminal\n"
            "  --histogram METHOD  draw METHOD's latency histogram\n"
            "Calls debug(fd, [--stats, --table]), or [--stats, --json] (--json, --watch, "
            "--histogram) or [--stats, --openmetrics].\n",
            0,
            2,
            true,
            planStats};
    command.ownOptions = {"--openmetrics", "--watch", "--histogram"};
    return command;
}

}  // namespace zylvndhal::cli
