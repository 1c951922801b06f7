#include "ServiceAccess.h"

#include <android/log.h>
#include <hidl/ConnectOutcome.h>
#include <hidl/SocketTransport.h>
#include <sys/stat.h>

#include <cerrno>

#include "Cli.h"
#include "ServiceSockets.h"

namespace zylvndhal::cli {
namespace {

using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
namespace transport = android::hardware;

constexpr char kServiceBinary[] = "vendor.tevo.hardware.zylvndhal@1.0-service";

// The transport's notes on a failed connection say less than the tool does
// then; during calls its warnings and errors are worth seeing.
class ConnectLogging {
  public:
    explicit ConnectLogging(bool verbose) : mVerbose(verbose) {
        // The minimum priority applies to the whole process, so other threads' log lines are
        // affected as well while this object lives.
        __android_log_set_minimum_priority(verbose ? ANDROID_LOG_VERBOSE : ANDROID_LOG_SILENT);
    }
    ~ConnectLogging() {
        // Sets the level meant for calls rather than the one found at construction: warnings and
        // up, or everything when verbose.
        __android_log_set_minimum_priority(mVerbose ? ANDROID_LOG_VERBOSE : ANDROID_LOG_WARN);
    }

  private:
    bool mVerbose;
};

// Why no proxy could be had, and what to do, from what the file system shows.
std::string whyUnreachable(const GlobalOptions& options, const std::string& socket,
                           transport::ConnectOutcome outcome, std::string reason) {
    // The message names the socket once.
    if (reason.rfind(socket + ": ", 0) == 0) reason.erase(0, socket.size() + 2);
    // The full name is the interface descriptor, a slash and the instance, as the messages show
    // it.
    const std::string name = std::string(IZylvndhal::descriptor) + "/" + options.instance;
    const std::string waited = options.wait ? " (waited for it)" : "";
    switch (outcome) {
        // The two directory refusals are handled first because they are decisions of the
        // transport, whatever the socket file looks like.
        case transport::ConnectOutcome::kUnsafeDirectory:
            return "refusing " + name + ": " + reason +
                   "; the socket directory must be writable by its owner alone (chmod go-w)";
        case transport::ConnectOutcome::kUntrustedDirectory:
            return "refusing " + name + ": " + reason +
                   "; use a socket directory that root made, or name the service's uid in "
                   "HIDL_SERVICE_UID if you trust it";
        default:
            break;
    }
    struct stat status {};
    // lstat looks at the entry itself, so a dangling symbolic link counts as present. Only ENOENT
    // means that nothing is there; other errors fall through to the checks below.
    if (lstat(socket.c_str(), &status) != 0 && errno == ENOENT) {
        return "no service " + name + " at " + socket + waited + "; is " + kServiceBinary +
               " running with this instance and HIDL_SOCKET_DIR?";
    }
    // Comes after the check for a missing socket and before the general advice, so a specific
    // denial takes the place of the hint to start the service again.
    if (auto denial = socketDenial(options.instance, kProgramName)) return *denial;
    return "cannot reach " + name + " at " + socket + waited + ": " + reason +
           "; a socket left by a service that ended answers no one: start " + kServiceBinary +
           " again";
}

}  // namespace

android::sp<IZylvndhal> connectToService(const GlobalOptions& options, std::string* whyNot) {
    std::string nameError;
    const std::string socket =
            transport::socketPath(IZylvndhal::descriptor, options.instance, &nameError);
    // An empty path means the instance name was not accepted, so no connection is tried and
    // nameError holds the reason.
    if (socket.empty()) {
        *whyNot = "instance " + options.instance + ": " + nameError;
        return nullptr;
    }
    android::sp<IZylvndhal> service;
    {
        // Lives only for this block, so the quieter level ends before the diagnosis below and
        // before the caller's first call on the service.
        ConnectLogging logging(options.verbose);
        // getService waits for the service to appear, while tryGetService returns null at once if
        // it is absent.
        service = options.wait ? IZylvndhal::getService(options.instance)
                               : IZylvndhal::tryGetService(options.instance);
    }
    if (service != nullptr) return service;
    transport::PeerCredentials peer;
    std::string reason;
    transport::ConnectOutcome outcome;
    // Success here means a process does answer at the socket although no proxy came back, so the
    // message names its pid instead of blaming the socket.
    if (transport::servicePeerCredentials(IZylvndhal::descriptor, options.instance, &peer, &reason,
                                          &outcome)) {
        *whyNot = "process " + std::to_string(peer.pid) + " answers at " + socket +
                  " but gave no " + IZylvndhal::descriptor + " (run with -v for the transport's " +
                  "notes)";
    } else {
        *whyNot = whyUnreachable(options, socket, outcome, reason);
    }
    return nullptr;
}

}  // namespace zylvndhal::cli
