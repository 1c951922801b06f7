#include "BenchService.h"

#include <sys/stat.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/DefaultInstance.h>

#include <cstdlib>

namespace zylvndhal::bench {

const android::sp<IZylvndhal>& benchService() {
    // The lookup runs on the first call only, and a null result is kept too: a service started
    // later is not noticed by this process.
    static const android::sp<IZylvndhal> service = [] {
        const char* instance = std::getenv("ZYLVNDHAL_BENCH_INSTANCE");
        android::sp<IZylvndhal> found = IZylvndhal::getService(
                instance != nullptr ? instance
                                    : ::vendor::tevo::hardware::zylvndhal::V1_0::kDefaultInstance);
        if (found != nullptr) {
            // A directory that exists already is fine; the service reports either as 0.
            found->update_vendor_dropbox(kBenchDir, true).isOk();
        }
        return found;
    }();
    return service;
}

bool haveService(benchmark::State& state) {
    if (benchService() != nullptr) return true;
    state.SkipWithError(
            "no service: start vendor.tevo.hardware.zylvndhal@1.0-service (tools/bench "
            "does)");
    return false;
}

pid_t servicePid() {
    static const pid_t pid = [] {
        pid_t reported = -1;
        if (benchService() == nullptr) return reported;
        benchService()->getDebugInfo([&reported](const auto& info) { reported = info.pid; }).isOk();
        return reported;
    }();
    return pid;
}

std::string patternedBytes(size_t size) {
    std::string bytes(size, '\0');
    // The second term shifts the pattern by one every 4096 bytes, so neighbouring blocks differ:
    // byte 0 is 0, byte 1 is 131, byte 4096 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 12)) & 0xff);
    return bytes;
}

}  // namespace zylvndhal::bench
