// Placeholder of the fast message queue: no queue is ever usable yet.
#ifndef FMQ_MESSAGEQUEUE_H
#define FMQ_MESSAGEQUEUE_H

#include <hidl/MQDescriptor.h>

#include <cstddef>

namespace android::hardware {

template <typename T, MQFlavor flavor>
class MessageQueue {
public:
    using Descriptor = MQDescriptor<T, flavor>;

    explicit MessageQueue(const Descriptor& /*desc*/, bool /*resetPointers*/ = true) {}

    bool isValid() const { return false; }
    bool read(T* /*data*/, size_t /*count*/) { return false; }
};

}  // namespace android::hardware

#endif  // FMQ_MESSAGEQUEUE_H
