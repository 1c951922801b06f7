#include "DropboxProbe.h"

#include <unistd.h>

#include <random>
#include <sstream>

#include "ZylvndhalHidlTest.h"

namespace zylconformance {

std::string ownDirectoryName() {
    std::random_device random;
    std::ostringstream name;
    name << "conformance-" << getpid() << "-" << std::hex << random();
    return name.str();
}

std::map<std::string, DropboxProbe>& dropboxProbes() {
    static std::map<std::string, DropboxProbe> probes;
    return probes;
}

DropboxProbe probeDropbox(const std::string& instance) {
    DropboxProbe probe;
    sp<IZylvndhal> service = IZylvndhal::getService(instance);
    if (service == nullptr) {
        probe.whyNot = "it does not answer";
        return probe;
    }
    const std::string dir = std::string(kSharedDir) + "/" + ownDirectoryName();
    Return<int32_t> made = service->update_vendor_dropbox(dir, true);
    if (!made.isOk()) {
        // The call never reached the dropbox: the cause is the connection, not the folder.
        probe.whyNot = "the call to make " + dir + " did not go through (" + made.description() +
                       ")";
        return probe;
    }
    if (static_cast<int32_t>(made) != 0) {
        probe.whyNot = "it cannot make " + dir + " (answered " +
                       std::to_string(static_cast<int32_t>(made)) + "): its " + kVendorDataRoot +
                       kSharedDir + " must exist and the service must be able to write it";
        return probe;
    }
    probe.sharesFiles = access((kVendorDataRoot + dir).c_str(), R_OK | X_OK) == 0;
    Return<int32_t> removed = service->update_vendor_dropbox(dir, false);
    if (!removed.isOk() || static_cast<int32_t>(removed) != 0) {
        probe.whyNot = "it made " + dir + " but cannot remove it";
        return probe;
    }
    probe.usable = true;
    return probe;
}

}  // namespace zylconformance
