// A service whose answers each test sets, to drive the client tool without a
// transport.
#ifndef ZYL_TESTS_CLI_MOCKZYLVNDHAL_H
#define ZYL_TESTS_CLI_MOCKZYLVNDHAL_H

#include <gmock/gmock.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

namespace zyltest {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::MQDescriptorSync;
using ::android::hardware::Return;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

// Stands in for the service with one gmock method for each of eight calls, so a test sets the
// answers and checks the arguments inside its own process. Results come back as Return<T>, which
// can carry a transport error as well as a value, so a failed call can be played too.
class MockZylvndhal : public IZylvndhal {
  public:
    MOCK_METHOD(Return<int32_t>, update_vendor_dropbox, (const hidl_string&, bool), (override));
    MOCK_METHOD(Return<bool>, write_data_to_vendor_dropbox,
                (const hidl_string&, const hidl_vec<uint8_t>&, uint32_t), (override));
    MOCK_METHOD(Return<bool>, configure, (const MQDescriptorSync<uint8_t>&), (override));
    MOCK_METHOD(Return<bool>, request_read, (const hidl_string&, int32_t), (override));
    MOCK_METHOD(Return<int32_t>, update_property, (const hidl_string&, int32_t), (override));
    // The value travels through the callback and not the return, so an action set here has to
    // invoke the callback for the caller to receive any data.
    MOCK_METHOD(Return<void>, get_vnd_data, (const hidl_string&, get_vnd_data_cb), (override));
    MOCK_METHOD(Return<int32_t>, set_vnd_data, (const hidl_string&, const hidl_string&),
                (override));
    MOCK_METHOD(Return<void>, debug, (const hidl_handle&, const hidl_vec<hidl_string>&),
                (override));
};

}  // namespace zyltest

#endif  // ZYL_TESTS_CLI_MOCKZYLVNDHAL_H
