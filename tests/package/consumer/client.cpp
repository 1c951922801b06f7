// A client as a device's would be written: it links only the interface
// library, yet makes a shared-memory queue for a push. No service runs
// here, so it looks for one that is absent and must not find it.
#include <fmq/MessageQueue.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <cstdio>

using ::android::hardware::kSynchronizedReadWrite;
using ::android::hardware::MessageQueue;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

int main() {
    MessageQueue<uint8_t, kSynchronizedReadWrite> queue(4096);
    const bool queueMade = queue.isValid() && queue.getDesc() != nullptr;
    const bool absent = IZylvndhal::tryGetService("absent") == nullptr;
    std::printf("queue made: %s\nabsent service found: %s\n", queueMade ? "yes" : "no",
                absent ? "no" : "yes");
    return queueMade && absent ? 0 : 1;
}
