// zylvndhal_example_client: a small client of the IZylvndhal service, written
// as a client on a device would be. It finds the service, asks to be told if
// the service dies, makes a directory in the vendor dropbox, stores a file
// from a byte vector, pushes a second file through a shared-memory queue of
// its own, and asks for the version text and the build identity.
//
// usage: zylvndhal_example_client [INSTANCE]   (default: "default")
//
// Build it against the interface library and the queue library. With the
// socket transport it reaches the service through $HIDL_SOCKET_DIR (or
// /run/hidl); the files land below /data/vendor/pomu/shared/1503/example on
// the service's side.
#include <fmq/MessageQueue.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/DefaultInstance.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using ::vendor::tevo::hardware::zylvndhal::V1_0::kDefaultInstance;

// Paths are given relative to the vendor data root; this directory exists
// on every device.
const std::string kDirectory = "/shared/1503/example";
// The queue's ring: the most one request_read can take at a time.
constexpr size_t kQueueBytes = 64 * 1024;
constexpr uint64_t kDeathCookie = 1;

// Called on a transport thread, at most once, if the service process goes.
struct ServiceDeathRecipient : hidl_death_recipient {
    void serviceDied(uint64_t cookie, const wp<IBase>& /*who*/) override {
        std::fprintf(stderr, "the service died (cookie %" PRIu64 ")\n", cookie);
    }
};

// Every Return must be looked at before it goes: one that carries a
// transport failure (the service died, a connection broke) aborts the
// process when it is destroyed unchecked.
template <typename T>
bool reached(const char* method, const Return<T>& ret) {
    if (ret.isOk()) return true;
    std::fprintf(stderr, "%s did not reach the service: %s\n", method, ret.description().c_str());
    return false;
}

bool makeDirectory(const sp<IZylvndhal>& service) {
    // 0 when made or already there; only the last name is made.
    Return<int32_t> made = service->update_vendor_dropbox(kDirectory, /*create=*/true);
    if (!reached("update_vendor_dropbox", made)) return false;
    std::printf("update_vendor_dropbox(%s) -> %d\n", kDirectory.c_str(),
                static_cast<int32_t>(made));
    return made == 0;
}

bool writeByteVector(const sp<IZylvndhal>& service) {
    const std::string text = "hello from the example client\n";
    hidl_vec<uint8_t> bytes(std::vector<uint8_t>(text.begin(), text.end()));
    const std::string path = kDirectory + "/hello.txt";
    // The length must equal the vector's size; the file is replaced whole.
    Return<bool> stored = service->write_data_to_vendor_dropbox(path, bytes, bytes.size());
    if (!reached("write_data_to_vendor_dropbox", stored)) return false;
    std::printf("write_data_to_vendor_dropbox(%s, %zu bytes) -> %s\n", path.c_str(), bytes.size(),
                stored ? "true" : "false");
    return stored;
}

bool pushThroughQueue(const sp<IZylvndhal>& service) {
    // The queue lives in memory this process creates and shares: the service
    // maps it when it attaches the queue, and reads what this process writes.
    MessageQueue<uint8_t, kSynchronizedReadWrite> queue(kQueueBytes);
    if (!queue.isValid()) {
        std::fprintf(stderr, "cannot make a %zu-byte queue\n", kQueueBytes);
        return false;
    }
    Return<bool> attached = service->configure(*queue.getDesc());
    if (!reached("configure", attached)) return false;
    std::printf("configure(%zu-byte queue) -> %s\n", kQueueBytes, attached ? "true" : "false");
    if (!attached) return false;

    // Attaching empties the queue, so write only after configure answered.
    std::vector<uint8_t> bytes(48 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    if (!queue.write(bytes.data(), bytes.size())) {
        std::fprintf(stderr, "the queue has no room for %zu bytes\n", bytes.size());
        return false;
    }
    // The service takes exactly this many bytes out of the queue into the file.
    const std::string path = kDirectory + "/pushed.bin";
    Return<bool> read = service->request_read(path, static_cast<int32_t>(bytes.size()));
    if (!reached("request_read", read)) return false;
    std::printf("request_read(%s, %zu) -> %s\n", path.c_str(), bytes.size(),
                read ? "true" : "false");
    return read;
}

bool queryVendorData(const sp<IZylvndhal>& service, const char* cmd) {
    // Two results come back through a callback, called once before the call returns.
    int32_t length = 0;
    std::string data;
    Return<void> ret = service->get_vnd_data(cmd, [&](int32_t len, const hidl_string& text) {
        length = len;
        data = text;
    });
    if (!reached("get_vnd_data", ret)) return false;
    // -1: nothing to report (a build identity without a firmware version file).
    std::printf("get_vnd_data(%s) -> len=%d data=\"%s\"\n", cmd, length, data.c_str());
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::string instance = argc > 1 ? argv[1] : kDefaultInstance;

    // getService waits a little for a service that is starting; null when
    // nothing serves the instance.
    sp<IZylvndhal> service = IZylvndhal::getService(instance);
    if (service == nullptr) {
        std::fprintf(stderr, "no service %s/%s\n", IZylvndhal::descriptor, instance.c_str());
        return 1;
    }

    sp<ServiceDeathRecipient> recipient = new ServiceDeathRecipient;
    Return<bool> linked = service->linkToDeath(recipient, kDeathCookie);
    if (!reached("linkToDeath", linked) || !linked) return 1;

    const bool ok = makeDirectory(service) && writeByteVector(service) &&
                    pushThroughQueue(service) && queryVendorData(service, "ZYLTR_VERSION") &&
                    queryVendorData(service, "BUILDID");

    // Done with the service: no need to hear about its death any more.
    Return<bool> unlinked = service->unlinkToDeath(recipient);
    if (!reached("unlinkToDeath", unlinked)) return 1;
    return ok ? 0 : 1;
}
