// The IZylvndhal that getService() hands out: every call travels to the
// serving process over its channel.
//
// Thread-safe: calls from several threads are in flight at once, each on a
// connection of its own.
#ifndef ZYLVNDHAL_INTERFACE_ZYLVNDHALPROXY_H
#define ZYLVNDHAL_INTERFACE_ZYLVNDHALPROXY_H

#include <hidl/transport/Client.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <memory>

namespace vendor::tevo::hardware::zylvndhal::V1_0::details {

using ::android::sp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::MQDescriptorSync;
using ::android::hardware::Return;
using ::android::hardware::details::ClientChannel;
using ::android::hardware::details::WireReader;
using ::android::hardware::details::WireWriter;

// Stands in for a service object in another process. It keeps no state besides the channel, so
// each call is complete in itself and leaves nothing behind for the next. ServiceManagement's
// connect() creates it once a channel is open.
class ZylvndhalProxy : public IZylvndhal {
  public:
    // channel must not be null: the calls and the destructor use it without a test. The proxy
    // takes a share of it, not sole ownership.
    explicit ZylvndhalProxy(std::shared_ptr<ClientChannel> channel);
    ~ZylvndhalProxy() override;

    bool isRemote() const override { return true; }

    // For the interface's own methods, a returned value is the service's answer, while a Return
    // that is not ok means the call itself failed. A false or -1 from the service is therefore not
    // a transport error.
    Return<int32_t> update_vendor_dropbox(const hidl_string& path, bool create) override;
    Return<bool> write_data_to_vendor_dropbox(const hidl_string& path,
                                              const hidl_vec<uint8_t>& data,
                                              uint32_t length) override;
    Return<bool> configure(const MQDescriptorSync<uint8_t>& descriptor) override;
    Return<bool> request_read(const hidl_string& path, int32_t count) override;
    Return<int32_t> update_property(const hidl_string& path, int32_t prop) override;
    // _hidl_cb runs on the calling thread before this returns, at most once.
    Return<void> get_vnd_data(const hidl_string& cmd, get_vnd_data_cb _hidl_cb) override;
    Return<int32_t> set_vnd_data(const hidl_string& cmd, const hidl_string& param) override;

    // The base methods are overridden as well, because the versions in IZylvndhal answer for a
    // local object. Through these, castFrom() on a proxy tests the chain of the served object.
    Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;
    Return<void> debug(const hidl_handle& fd, const hidl_vec<hidl_string>& options) override;
    Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;
    Return<void> getHashChain(getHashChain_cb _hidl_cb) override;
    Return<void> setHALInstrumentation() override;
    Return<bool> linkToDeath(const sp<hidl_death_recipient>& recipient, uint64_t cookie) override;
    Return<void> ping() override;
    Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb) override;
    Return<void> notifySyspropsChanged() override;
    Return<bool> unlinkToDeath(const sp<hidl_death_recipient>& recipient) override;

  private:
    /** A call whose one result read reads from the reply. */
    template <typename T>
    Return<T> callForResult(uint32_t code, const WireWriter& arguments,
                            bool (WireReader::*read)(T*));

    // Set once and never reseated, so threads may read the pointer together without a lock.
    const std::shared_ptr<ClientChannel> mChannel;
};

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::details

#endif  // ZYLVNDHAL_INTERFACE_ZYLVNDHALPROXY_H
