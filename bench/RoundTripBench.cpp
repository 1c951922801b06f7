// The round trip of small calls against a bare request and reply of the same
// sizes (the call's frames, header included) between two processes over a
// Unix socket pair, measured side by side.
#include <benchmark/benchmark.h>
#include <hidl/transport/Wire.h>

#include "BareEcho.h"
#include "BenchService.h"
#include "FrameSizes.h"
#include "Ratios.h"

namespace zylvndhal::bench {
namespace {

using android::hardware::hidl_string;
using android::hardware::details::WireWriter;

// Bounds a ratio of times, so the HAL may take at most 20% longer than the bare exchange.
const Target kRoundTripTarget = {"<= 1.20", 1.20, true};

std::string sizesText(size_t request, size_t reply) {
    return std::to_string(request) + " B + " + std::to_string(reply) + " B";
}

// Sets up a bare peer with the call's frame sizes, then times op and the peer's round trip in the
// same rounds. The peer lives on this stack frame and its lambda holds a reference to it, which
// works because compareSides() finishes all rounds before it returns.
void compareWithBare(benchmark::State& state, const std::string& call, size_t requestBytes,
                     size_t replyBytes, const Target& target,
                     std::function<bool(std::string*)> op) {
    BareEchoPeer peer(1, requestBytes, replyBytes);
    const std::string label = call + " / bare socket (" + sizesText(requestBytes, replyBytes) + ")";
    // Skips before anything is recorded, so this failure adds no row to the comparison table.
    if (!peer.failure().empty()) {
        state.SkipWithError(peer.failure().c_str());
        return;
    }
    // CPU time is charged per side: the service's process counts for the HAL, this process's
    // running children for the bare exchange.
    compareSides(state, label, Measure::kTime, repeated(std::move(op)).servedBy(servicePid()),
                 repeated([&peer](std::string* error) {
                     return peer.roundTrip(0, error);
                 }).servedByChildren(),
                 RoundSettings(), target);
}

void BM_PingRoundTrip(benchmark::State& state) {
    if (!haveService(state)) return;
    // ping() takes no arguments, so nothing is written into the request before its frame is sized.
    const WireWriter request;
    const WireWriter reply = replyOpening();
    compareWithBare(state, "ping()", frameBytes(request), frameBytes(reply), kRoundTripTarget,
                    [](std::string* error) {
                        if (benchService()->ping().isOk()) return true;
                        *error = "ping failed";
                        return false;
                    });
}
// One iteration is enough, since compareSides() runs all its rounds inside it; more would repeat
// the whole comparison and add a row each time.
BENCHMARK(BM_PingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GetVersionRoundTrip(benchmark::State& state) {
    if (!haveService(state)) return;
    const hidl_string cmd = "ZYLTR_VERSION";
    std::string version;
    // Asked once before the rounds, because the version's length decides how large the baseline's
    // reply must be.
    benchService()
            ->get_vnd_data(cmd, [&version](int32_t, const hidl_string& data) { version = data; })
            .isOk();
    WireWriter request;
    request.writeString(cmd);
    WireWriter reply = replyOpening();
    // Written in the order of the callback's parameters, the int32 before the string.
    reply.writeInt32(0);
    reply.writeString(version);
    compareWithBare(
            state, "get_vnd_data(\"ZYLTR_VERSION\")", frameBytes(request), frameBytes(reply),
            kRoundTripTarget, [&cmd](std::string* error) {
                // Starts negative, so the operation succeeds only if the callback ran and
                // delivered a value of 0 or more.
                int32_t len = -1;
                if (benchService()
                            ->get_vnd_data(cmd, [&len](int32_t answered,
                                                       const hidl_string&) { len = answered; })
                            .isOk() &&
                    len >= 0) {
                    return true;
                }
                *error = "get_vnd_data(\"ZYLTR_VERSION\") failed";
                return false;
            });
}
BENCHMARK(BM_GetVersionRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_UpdatePropertyRoundTrip(benchmark::State& state) {
    if (!haveService(state)) return;
    const hidl_string path = std::string(kBenchDir) + "/prop";
    WireWriter request;
    request.writeString(path);
    // The same path and value as in the timed call below, so both sides send requests of equal
    // size.
    request.writeInt32(7);
    WireWriter reply = replyOpening();
    reply.writeInt32(0);
    // An empty Target sets no bound: the row shows its ratio with "-" as the target and is not
    // marked ok or MISSED.
    compareWithBare(state, "update_property()", frameBytes(request), frameBytes(reply), Target(),
                    [&path](std::string* error) {
                        // A call that fails in transport yields -1 here, so one comparison with 0
                        // catches both that and an error result from the service.
                        if (benchService()->update_property(path, 7).withDefault(-1) == 0) {
                            return true;
                        }
                        *error = "update_property failed";
                        return false;
                    });
}
BENCHMARK(BM_UpdatePropertyRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zylvndhal::bench
