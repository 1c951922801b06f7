// Campaign status queries from 8 client threads on one proxy, beside a bare
// socket echo (requests and replies of the same sizes) on 8 sockets, each on
// its own thread, in the same rounds: get_vnd_data takes no service lock, so
// the HAL's threads should keep up with the sockets. The gains of 8 threads
// over 1 are printed too; they are no target, as the HAL's one thread spins
// for its replies where a bare socket's blocks, which makes its gain smaller
// the faster it is.
#include <benchmark/benchmark.h>
#include <hidl/transport/Wire.h>

#include "BareEcho.h"
#include "BenchService.h"
#include "Ratios.h"

namespace zylvndhal::bench {
namespace {

using android::hardware::hidl_string;
using android::hardware::Status;
using android::hardware::details::FrameHeader;
using android::hardware::details::WireWriter;

constexpr size_t kThreads = 8;
constexpr char kQuery[] = "status;1";

bool query(std::string* error) {
    int32_t len = -1;
    if (benchService()
                ->get_vnd_data(kQuery,
                               [&len](int32_t answered, const hidl_string&) { len = answered; })
                .isOk() &&
        len >= 0) {
        return true;
    }
    *error = "status query failed";
    return false;
}

void BM_StatusQueryThreads(benchmark::State& state) {
    if (!haveService(state)) return;
    std::string answer;
    benchService()
            ->get_vnd_data(kQuery, [&answer](int32_t, const hidl_string& data) { answer = data; })
            .isOk();
    WireWriter request;
    request.writeString(kQuery);
    WireWriter reply;
    reply.writeStatus(Status::ok());
    reply.writeInt32(0);
    reply.writeString(answer);
    BareEchoPeer peer(kThreads, sizeof(FrameHeader) + request.bytes().size(),
                      sizeof(FrameHeader) + reply.bytes().size());
    if (!peer.failure().empty()) {
        state.SkipWithError(peer.failure().c_str());
        return;
    }
    auto hal = [](size_t, std::string* error) { return query(error); };
    auto bare = [&peer](size_t thread, std::string* error) {
        return peer.roundTrip(thread, error);
    };
    const pid_t service = servicePid();
    const std::vector<Side> sides = {
            onThreads(1, hal).servedBy(service), onThreads(kThreads, hal).servedBy(service),
            onThreads(1, bare).servedByChildren(), onThreads(kThreads, bare).servedByChildren()};
    const char label[] = "status queries, 8 threads on one proxy / 1 thread";
    for (auto _ : state) {
        const double load = loadAverage().one;
        RoundTimes times;
        std::string error;
        if (!runInterleaved(sides, {1, kThreads, 1, kThreads}, RoundSettings(), &times, &error)) {
            Comparison failed;
            failed.label = label;
            failed.failure = error;
            record(failed);
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<double> halGains, bareGains, ratios;
        for (size_t round = 0; round < times[0].seconds.size(); ++round) {
            halGains.push_back(times[0].seconds[round] / times[1].seconds[round]);
            bareGains.push_back(times[2].seconds[round] / times[3].seconds[round]);
            ratios.push_back(halGains.back() / bareGains.back());
        }
        Comparison gain;
        gain.label = label;
        gain.measure = Measure::kGain;
        gain.hal = median(halGains);
        gain.baseline = median(bareGains);
        gain.ratio = median(ratios);
        gain.rounds = ratios.size();
        gain.load = load;
        char detail[160];
        std::snprintf(detail, sizeof(detail), "HAL %.0f/s from 1 thread, %.0f/s from 8",
                      1 / median(times[0].seconds), 1 / median(times[1].seconds));
        gain.detail = detail;
        record(gain);

        // Time per query on 8 threads: at most 1.25 is at least 0.80 of the sockets' rate.
        Comparison threads =
                compareRounds("status queries, 8 threads on one proxy / 8 bare sockets",
                              Measure::kTime, {times[1], times[3]});
        threads.load = load;
        threads.target = "<= 1.25";
        threads.met = threads.ratio <= 1.25;
        record(threads);
    }
}
BENCHMARK(BM_StatusQueryThreads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
