// An IZylvndhal that reports back what reached it, to show what the transport
// carries independently of the service's own behaviour.
//
//   update_vendor_dropbox   answers 2 * path length + create
//   update_property         answers prop
//   request_read            answers count > 0
//   write_data_...          answers data size == length
//   configure               answers whether a handle came
//   set_vnd_data            answers 1000 * cmd length + param length;
//                           cmd "hold" is remembered, then waits at the
//                           hold point
//   get_vnd_data            "last": a description of the previous call;
//                           "none": no answer; "twice": two answers;
//                           "big:N": N bytes; "caller": the calling
//                           process's "pid uid"; anything else: itself
//
// Thread-safe.
#ifndef ZYL_TESTS_TRANSPORT_ECHOZYLVNDHAL_H
#define ZYL_TESTS_TRANSPORT_ECHOZYLVNDHAL_H

#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <mutex>
#include <string>

#include "HoldPoint.h"

namespace zyltest {

using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::MQDescriptorSync;
using ::android::hardware::Return;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

class EchoZylvndhal : public IZylvndhal {
  public:
    explicit EchoZylvndhal(HoldPoint hold) : mHold(std::move(hold)) {}

    Return<int32_t> update_vendor_dropbox(const hidl_string& path, bool create) override;
    Return<bool> write_data_to_vendor_dropbox(const hidl_string& path,
                                              const hidl_vec<uint8_t>& data,
                                              uint32_t length) override;
    Return<bool> configure(const MQDescriptorSync<uint8_t>& descriptor) override;
    Return<bool> request_read(const hidl_string& path, int32_t count) override;
    Return<int32_t> update_property(const hidl_string& path, int32_t prop) override;
    Return<void> get_vnd_data(const hidl_string& cmd, get_vnd_data_cb _hidl_cb) override;
    Return<int32_t> set_vnd_data(const hidl_string& cmd, const hidl_string& param) override;

  private:
    void remember(std::string call);

    const HoldPoint mHold;
    std::mutex mLock;
    std::string mLast;
};

/** The text EchoZylvndhal reports for a string: its length and bytes in hex. */
std::string describeBytes(const void* data, size_t size);

/** FNV-1a: enough to tell a vector's bytes apart without sending them back. */
uint64_t fingerprint(const ::android::hardware::hidl_vec<uint8_t>& data);

}  // namespace zyltest

#endif  // ZYL_TESTS_TRANSPORT_ECHOZYLVNDHAL_H
