// The version text the service reports for "ZYLTR_VERSION": the project
// version and the source revision, fixed when the build was configured.
#ifndef ZYLVNDHAL_HOST_SERVICE_SERVICEVERSION_H
#define ZYLVNDHAL_HOST_SERVICE_SERVICEVERSION_H

namespace vendor::tevo::hardware::zylvndhal::host {

/** Zero-terminated and valid for the whole run, as set_zyltr_version needs. */
extern const char kServiceVersion[];

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_SERVICEVERSION_H
