#include "DebugRoute.h"

#include <android-base/file.h>
#include <hidl/SocketTransport.h>
#include <log/log.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;
using V1_0::implementation::ZylvndhalImpl;
namespace texts = V1_0::texts;

void writeAll(int fd, const std::string& text) {
    if (!android::base::WriteStringToFd(text, fd)) {
        ALOGE("debug: cannot write the dump: %s", strerror(errno));
    }
}

}  // namespace

void routeDebugToDump(const sp<ZylvndhalImpl>& service, const CampaignOperator* campaignOperator,
                      const char* version) {
    // Weak: the route must not keep the object alive after the transport
    // lets it go.
    wp<ZylvndhalImpl> weak = service;
    ::android::hardware::details::setServiceDebugHandler(
            service, [weak, campaignOperator, version](const hidl_handle& fd,
                                                       const hidl_vec<hidl_string>& options) {
                sp<ZylvndhalImpl> object = weak.promote();
                if (object == nullptr) return Void();
                Return<void> dumped = object->dump(fd, options);
                // The service's dump refused a handle without an fd already.
                // The state dump, with or without the figures, goes on with the host's part.
                const bool stateDump =
                        options.size() == 0 || (options.size() == 1 && options[0] == "--stats");
                if (stateDump && fd.getNativeHandle() != nullptr && fd->numFds >= 1 &&
                    fd->data[0] >= 0) {
                    writeAll(fd->data[0], std::string(texts::kDumpServiceVersion) + version + "\n" +
                                                  campaignOperator->summary());
                }
                return dumped;
            });
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
