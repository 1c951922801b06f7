// What the service looks for on the device when it starts: the dropbox root
// it stores below, the directory below it that clients are told to use, and
// the firmware version file it reports. A missing piece does not stop the
// service (the calls that need it fail on their own); it is said once, at
// start, where a person setting the device up looks.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_HOST_SERVICE_STARTCHECKS_H
#define ZYLVNDHAL_HOST_SERVICE_STARTCHECKS_H

#include <string>
#include <vector>

namespace vendor::tevo::hardware::zylvndhal::host {

/** Where the service expects its files; the device's fixed paths by default. */
struct DeviceLayout {
    std::string dropboxRoot;
    std::string sharedDirectory;
    std::string versionFile;
};

/** The layout the service uses: the fixed paths of the vendor data protocol. */
DeviceLayout deviceLayout();

/**
 * Checks the layout as this process sees it.
 * @return one sentence per missing or unusable piece (what, why, what then
 *         fails), empty when everything is in place
 */
std::vector<std::string> missingPieces(const DeviceLayout& layout);

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_STARTCHECKS_H
