// The service process: creates the service object, registers its campaign
// operator and version text, and serves it until SIGTERM or SIGINT. Beyond
// the platform's calls it asks its transport only through ServiceTransport.h.

#include <android/log.h>
#include <hidl/HidlTransportSupport.h>
#include <log/log.h>
#include <posix/NoDestructor.h>
#include <utils/Errors.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "CampaignEntryPoints.h"
#include "CampaignOperator.h"
#include "DropboxStartup.h"
#include "MetricsFile.h"
#include "ReadinessNotice.h"
#include "ServiceOptions.h"
#include "ServiceTransport.h"
#include "ServiceVersion.h"
#include "SignalWatcher.h"
#include "StartChecks.h"
#include "ZylvndhalImpl.h"

namespace {

using ::android::sp;
using ::android::status_t;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::DropboxStartup;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::HIDL_FETCH_IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;
namespace host = ::vendor::tevo::hardware::zylvndhal::host;
namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

constexpr int kExitCannotStart = 1;
constexpr int kExitUsage = 2;

std::string programName(const char* argv0) {
    const char* slash = argv0 != nullptr ? std::strrchr(argv0, '/') : nullptr;
    return slash != nullptr ? slash + 1 : (argv0 != nullptr ? argv0 : "service");
}

void logRegistrationFailure(const std::string& instance, status_t status) {
    if (status == ::android::ALREADY_EXISTS) {
        ALOGE(texts::kAlreadyServed, IZylvndhal::descriptor, instance.c_str());
        return;
    }
    // Transport failures are negated errno values; anything else is shown as is.
    const bool isErrno = status < 0 && status > -4096;
    const std::string reason =
            isErrno ? std::strerror(-status) : "status " + std::to_string(status);
    ALOGE("cannot serve %s/%s: %s", IZylvndhal::descriptor, instance.c_str(), reason.c_str());
}

::vendor::tevo::hardware::zylvndhal::storage::DropboxLimits dropboxLimits(
        const host::ServiceOptions& options) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    return {options.dropboxQuotaMiB * kMiB, options.dropboxReserveMiB * kMiB,
            static_cast<uint32_t>(options.dropboxSharePerUidPercent)};
}

int serve(const host::ServiceOptions& options) {
    // A client's pipe or socket that is closed early is an error to handle
    // where it is written, not a reason for the service to die.
    signal(SIGPIPE, SIG_IGN);
    host::SignalWatcher signals({SIGTERM, SIGINT});
    if (!signals.ok()) {
        ALOGE("%s", signals.error().c_str());
        return kExitCannotStart;
    }
    // Outlives the service object, which keeps calling it until shutdown,
    // and transport threads that may still run at exit.
    static ::zylvndhal::posix::NoDestructor<host::CampaignOperator> campaignOperator;

    sp<ZylvndhalImpl> service =
            dynamic_cast<ZylvndhalImpl*>(HIDL_FETCH_IZylvndhal(options.instance.c_str()));
    if (service == nullptr) {
        ALOGE("the factory made no service object");
        return kExitCannotStart;
    }
    const host::CampaignEntryPoints entry = host::bindCampaignEntryPoints(campaignOperator.get());
    service->init_campaign_operator(entry.campaign, entry.module, entry.status);
    service->set_zyltr_version(host::kServiceVersion);
    host::serveDebugDump(service, campaignOperator.get(), host::kServiceVersion);

    // Before the first call: what an earlier run left is told from what this one makes.
    DropboxStartup dropbox(dropboxLimits(options));
    host::applyPeerLimits(options.limits);
    host::applyReceiveSpin(options.receiveSpin);
    ::android::hardware::configureRpcThreadpool(options.threads, true /* callerWillJoin */);
    host::exitWhenIdle(options.exitWhenIdleMs);
    const status_t status = service->registerAsService(options.instance);
    if (status != ::android::OK) {
        logRegistrationFailure(options.instance, status);
        return kExitCannotStart;
    }
    if (!signals.start([](int signo) {
            ALOGI(texts::kStopping, strsignal(signo));
            host::stopServing(0);
        })) {
        ALOGE("%s", signals.error().c_str());
        host::stopServing(kExitCannotStart);
        return kExitCannotStart;
    }
    ALOGI(texts::kServing, IZylvndhal::descriptor, options.instance.c_str(), host::kServiceVersion,
          options.threads);
    for (const std::string& missing : host::missingPieces(host::deviceLayout())) {
        ALOGW("%s", missing.c_str());
    }
    std::optional<host::MetricsFile> metrics;
    if (!options.metricsFile.empty()) {
        metrics.emplace(service.get(), options.metricsFile,
                        std::chrono::seconds(options.metricsIntervalSeconds));
        if (!metrics->ok()) {
            ALOGE("metrics file: %s", metrics->error().c_str());
            host::stopServing(kExitCannotStart);
            return kExitCannotStart;
        }
    }
    host::noticeReady(std::string("serving ") + IZylvndhal::descriptor + "/" + options.instance);
    ::android::hardware::joinRpcThreadpool();
    host::noticeStopping();
    metrics.reset();
    // Held until the transport has stopped, so that its last reference goes
    // here in an order a race detector sees: the reference counts live in a
    // library built without it.
    service.clear();
    signals.stop();
    ALOGI("%s", texts::kStopped);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string program = programName(argv[0]);
    host::ServiceOptions options;
    std::string error;
    if (!host::parseServiceOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(),
                     program.c_str());
        return kExitUsage;
    }
    switch (options.action) {
        case host::ServiceOptions::Action::kHelp:
            std::fputs(host::serviceUsage(program).c_str(), stdout);
            return 0;
        case host::ServiceOptions::Action::kVersion:
            std::printf("%s\n", host::kServiceVersion);
            return 0;
        case host::ServiceOptions::Action::kServe:
            break;
    }
    __android_log_set_minimum_priority(options.minPriority);
    return serve(options);
}
