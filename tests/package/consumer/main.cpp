// Uses the implementation library as a host would: makes the service object,
// registers a version text, asks for it back and attaches a queue made here.
// Prints what it got; exits 0 only when both answers are right.
#include <ZylvndhalImpl.h>
#include <fmq/MessageQueue.h>

#include <cstdio>
#include <string>

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::HIDL_FETCH_IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl;

int main() {
    sp<ZylvndhalImpl> service = static_cast<ZylvndhalImpl*>(HIDL_FETCH_IZylvndhal("default"));
    static const char kVersion[] = "consumer-1.0";
    service->set_zyltr_version(kVersion);

    std::string version;
    auto reported = service->get_vnd_data(
            "ZYLTR_VERSION", [&](int32_t, const hidl_string& data) { version = data; });
    MessageQueue<uint8_t, kSynchronizedReadWrite> queue(4096);
    const bool configured = queue.isValid() && service->configure(*queue.getDesc());

    std::printf("version: %s\nqueue attached: %s\n", version.c_str(), configured ? "yes" : "no");
    return reported.isOk() && version == kVersion && configured ? 0 : 1;
}
