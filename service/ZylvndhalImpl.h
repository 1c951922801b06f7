// The service object of vendor.tevo.hardware.zylvndhal@1.0: the vendor dropbox
// under /data/vendor/pomu and the vendor data commands.
//
// Thread-safety: the transport calls the interface methods on several threads
// at once. mLock serialises the five storage and queue methods and
// set_vnd_data; get_vnd_data takes no lock. The host hooks must be called
// before the object is published. The lock is not recursive: a host entry
// point must not call a locking method of this object on its own thread.
// While a queue is attached, a thread of its own watches the process that
// attached it and drops the queue under mLock once that process has ended.
#ifndef ZYLVNDHAL_SERVICE_ZYLVNDHALIMPL_H
#define ZYLVNDHAL_SERVICE_ZYLVNDHALIMPL_H

#include <fmq/MessageQueue.h>
#include <hidl/HidlSupport.h>
#include <hidl/MQDescriptor.h>
#include <hidl/Status.h>
#include <posix/ThreadAnnotations.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "campaign/Campaign.h"

#define ZYLVNDHAL_EXPORT __attribute__((visibility("default")))

namespace vendor::tevo::hardware::zylvndhal::storage {
class QueueOwner;
}  // namespace vendor::tevo::hardware::zylvndhal::storage

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::android::hardware::MQDescriptorSync;
using ::android::hardware::Return;

// The host's entry points, as the campaign component calls them.
using campaign::CampaignOperationFn;
using campaign::CampaignStatusFn;
using campaign::ModuleOperationFn;

using storage::QueueOwner;

class ZYLVNDHAL_EXPORT ZylvndhalImpl : public IZylvndhal {
  public:
    ZylvndhalImpl();
    ~ZylvndhalImpl() override;

    ZylvndhalImpl(const ZylvndhalImpl&) = delete;
    ZylvndhalImpl& operator=(const ZylvndhalImpl&) = delete;

    // Methods of IZylvndhal, in interface order.
    Return<int32_t> update_vendor_dropbox(const hidl_string& path, bool create) override;
    Return<bool> write_data_to_vendor_dropbox(const hidl_string& path,
                                              const hidl_vec<uint8_t>& data,
                                              uint32_t length) override;
    Return<bool> configure(const MQDescriptorSync<uint8_t>& descriptor) override;
    Return<bool> request_read(const hidl_string& path, int32_t count) override;
    Return<int32_t> update_property(const hidl_string& path, int32_t prop) override;
    Return<void> get_vnd_data(const hidl_string& cmd, get_vnd_data_cb _hidl_cb) override;
    Return<int32_t> set_vnd_data(const hidl_string& cmd, const hidl_string& param) override;

    // Host hooks; call them before publishing the object.
    void init_campaign_operator(CampaignOperationFn campaignFn, ModuleOperationFn moduleFn,
                                CampaignStatusFn statusFn);
    void set_zyltr_version(const char* version);

    /**
     * Writes a readable dump of the object's state to fd's first fd; for the
     * transport's debug route (setServiceDebugHandler), not part of the
     * interface. Options: none for the dump, "--help" for the list.
     */
    Return<void> dump(const ::android::hardware::hidl_handle& fd,
                      const hidl_vec<hidl_string>& options);

    // Dropbox storage.
    Return<std::string> validate_path(std::string path);
    Return<void> delete_dir_tree(const char* path);

    // Build identity and version report.
    Return<int32_t> escapeColonAndBar(char* dst, char* src);
    Return<void> get_build_id(char* buf, int* len);
    Return<void> get_zyltr_version(char* buf, int* len);

    // Campaign control.
    Return<void> splitDelimiter(std::string text, std::string delimiter,
                                std::vector<std::string>& pieces);
    bool isNumber(const std::string& text);
    Return<int32_t> setCampOperation(std::string cmd, std::string param);
    Return<int32_t> setCampModuleOperation(std::string cmd, std::string param);
    Return<std::string> getCampStatus(std::string param);

  private:
    void dropQueueOfEndedOwner(const QueueOwner* ended) EXCLUDES(mLock);

    std::unique_ptr<MessageQueue<uint8_t, kSynchronizedReadWrite>> mFmqSync GUARDED_BY(mLock);
    std::mutex mLock;
    // Owned by the host; read anew for every report.
    const char* mVersion = nullptr;
    CampaignOperationFn mCampaignFn = nullptr;
    ModuleOperationFn mModuleFn = nullptr;
    CampaignStatusFn mStatusFn = nullptr;
    // The process that attached mFmqSync; set and replaced with it. Once that
    // process has ended, its watcher drops the queue and this stays until
    // the next configure or the destructor.
    std::unique_ptr<QueueOwner> mQueueOwner GUARDED_BY(mLock);
};

/** Factory of the platform's convention: a new object on every call; name is ignored. */
extern "C" ZYLVNDHAL_EXPORT IZylvndhal* HIDL_FETCH_IZylvndhal(const char* name);

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_SERVICE_ZYLVNDHALIMPL_H
