// The service process of the transport tests: serves one IZylvndhal until
// SIGTERM, either the real service object or the echo object.
//
// usage: transport_test_service --instance NAME [--threads N] [--echo]
//                               [--hold-dir DIR] [--socket-dir DIR]
//                               [--max-connections N] [--max-per-uid N]
//                               [--max-per-process N] [--frame-budget-mib N]
//                               [--connects-per-second N] [--connect-burst N]
//   The real object's campaign entry point waits at the hold point in DIR
//   when the licence serial is "hold"; the echo object's set_vnd_data does
//   when the command is "hold".
#include <hidl/HidlTransportSupport.h>
#include <hidl/SocketTransport.h>
#include <log/log.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "EchoZylvndhal.h"
#include "HoldPoint.h"
#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Void;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::HIDL_FETCH_IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;

struct Options {
    std::string instance = "default";
    size_t threads = 4;
    bool echo = false;
    std::string holdDir = "/tmp/hold";
    std::string socketDir;  // empty: HIDL_SOCKET_DIR as it is
    ::android::hardware::details::ServerLimits limits;
};

// Set by main before the service is made. The campaign hook is a plain function without a context
// argument, so it finds its hold point here.
zyltest::HoldPoint* gHold = nullptr;

// For "startCamp" with "hold;c1,c2" the serial is "hold" and the calling thread stays here until
// the test releases it. Other serials return at once.
void campaignEntry(uint32_t /*op*/, std::string licenseSN,
                   std::vector<std::string> /*collectors*/) {
    if (licenseSN == "hold") gHold->arriveAndWait();
}

void moduleEntry(uint32_t /*op*/, uint32_t /*moduleId*/) {}

// Tests compare this text whole: module 5 must read "module 5 idle".
void statusEntry(std::string& result, uint32_t moduleId) {
    result = "module " + std::to_string(moduleId) + " idle";
}

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--instance" && hasValue) {
            options->instance = argv[++i];
        } else if (arg == "--threads" && hasValue) {
            options->threads = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--hold-dir" && hasValue) {
            options->holdDir = argv[++i];
        } else if (arg == "--socket-dir" && hasValue) {
            options->socketDir = argv[++i];
        } else if (arg == "--max-connections" && hasValue) {
            options->limits.maxConnections = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--max-per-uid" && hasValue) {
            options->limits.maxConnectionsPerUid = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--max-per-process" && hasValue) {
            options->limits.maxConnectionsPerProcess = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--connects-per-second" && hasValue) {
            options->limits.connectionsPerUidPerSecond = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--connect-burst" && hasValue) {
            options->limits.connectionBurstPerUid = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--frame-budget-mib" && hasValue) {
            options->limits.frameBudgetBytes = std::strtoul(argv[++i], nullptr, 10) << 20;
        } else if (arg == "--echo") {
            options->echo = true;
        } else {
            std::fprintf(stderr, "transport_test_service: bad argument %s\n", arg.c_str());
            return false;
        }
    }
    return true;
}

sp<IZylvndhal> makeService(const Options& options) {
    // The echo object gets the hold point directly and needs none of the hooks below.
    if (options.echo) return new zyltest::EchoZylvndhal(*gHold);
    sp<IZylvndhal> service = HIDL_FETCH_IZylvndhal(options.instance.c_str());
    // Unchecked cast: it relies on the fetch function handing out a ZylvndhalImpl living in this
    // process.
    auto* impl = static_cast<ZylvndhalImpl*>(service.get());
    impl->init_campaign_operator(campaignEntry, moduleEntry, statusEntry);
    // RealServiceTest expects this text and its length, 18, so both change together.
    impl->set_zyltr_version("transport-test-1.0");
    ::android::wp<ZylvndhalImpl> weak = impl;
    ::android::hardware::details::setServiceDebugHandler(
            service, [weak](const hidl_handle& fd, const hidl_vec<hidl_string>& options) {
                // The handler holds a weak reference, so it does not keep the object alive by
                // itself. Once the last strong reference is gone, promote() gives null and the
                // dump writes nothing.
                sp<ZylvndhalImpl> object = weak.promote();
                return object != nullptr ? object->dump(fd, options) : Void();
            });
    return service;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // Exit code 2 means bad arguments, 1 a failed registration.
    if (!parse(argc, argv, &options)) return 2;
    __android_log_set_minimum_priority(ANDROID_LOG_DEBUG);
    // Static, so gHold stays valid for service threads even while main returns.
    static zyltest::HoldPoint hold(options.holdDir);
    gHold = &hold;

    // SIGTERM ends the service through the transport's orderly stop.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    // Blocked before the first thread starts, since new threads inherit the mask. A thread with
    // SIGTERM unblocked could take the signal and end the process by the default action, bypassing
    // the shutdown below.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::thread([stop] {
        int signal = 0;
        // A SIGTERM that came before this point stays pending and is picked up here, so an early
        // stop is not lost.
        sigwait(&stop, &signal);
        ::android::hardware::details::shutdownRpcThreadpool();
    }).detach();

    // Has to precede registration, which needs the directory; it replaces the value inherited from
    // the test.
    if (!options.socketDir.empty()) setenv("HIDL_SOCKET_DIR", options.socketDir.c_str(), 1);
    ::android::hardware::details::setServerLimits(options.limits);
    // Needs gHold, which both kinds of service use.
    sp<IZylvndhal> service = makeService(options);
    ::android::hardware::configureRpcThreadpool(options.threads, true);
    const ::android::status_t status = service->registerAsService(options.instance);
    if (status != ::android::OK) {
        // status_t carries a negative errno value, hence the sign change for strerror.
        std::fprintf(stderr, "transport_test_service: cannot register: %s\n",
                     std::strerror(-status));
        return 1;
    }
    ::android::hardware::joinRpcThreadpool();
    // Reached when the pool has been shut down, so a stop by SIGTERM shows up as a normal exit
    // with code 0, not as death by signal.
    return 0;
}
