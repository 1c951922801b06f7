/*
 * Gives hidl_handle its copy, borrow, move and free behaviour around a native_handle_t. A copy
 * owns a deep clone with fds of its own, a move takes the pointer together with the ownership
 * flag, and a plain pointer is only borrowed. An assignment that changes the object first runs
 * freeHandle(), which leaves it null and not owning.
 */
#include <fcntl.h>
#include <hidl/HidlSupport.h>

#include <algorithm>
#include <cerrno>

namespace android::hardware {

namespace details {

native_handle_t* cloneNativeHandle(const native_handle_t* handle) {
    if (handle == nullptr) return nullptr;
    native_handle_t* clone = native_handle_create(handle->numFds, handle->numInts);
    if (clone == nullptr) return nullptr;
    // The fds come first in data, the ints after them: with 2 fds and 3 ints, data[0] and data[1]
    // are duplicated here and data[2] to data[4] are copied below.
    for (int i = 0; i < handle->numFds; ++i) {
        clone->data[i] = fcntl(handle->data[i], F_DUPFD_CLOEXEC, 0);
        if (clone->data[i] < 0) {
            const int error = errno;
            // Only the first i slots hold fds of the clone, so the count is cut before
            // native_handle_close() walks them.
            clone->numFds = i;
            native_handle_close(clone);
            native_handle_delete(clone);
            errno = error;
            return nullptr;
        }
    }
    std::copy(handle->data + handle->numFds, handle->data + handle->numFds + handle->numInts,
              clone->data + handle->numFds);
    return clone;
}

}  // namespace details

hidl_handle& hidl_handle::operator=(const hidl_handle& other) {
    if (this == &other) return *this;
    freeHandle();
    if (other.mHandle != nullptr) {
        mHandle = details::cloneNativeHandle(other.mHandle);
        if (mHandle == nullptr)
            details::logAlwaysFatal("Failed to clone native_handle in hidl_handle");
        mOwnsHandle = true;
    }
    return *this;
}

hidl_handle& hidl_handle::operator=(hidl_handle&& other) noexcept {
    if (this == &other) return *this;
    freeHandle();
    mHandle = other.mHandle;
    mOwnsHandle = other.mOwnsHandle;
    other.mHandle = nullptr;
    other.mOwnsHandle = false;
    return *this;
}

hidl_handle& hidl_handle::operator=(const native_handle_t* handle) {
    freeHandle();
    // mOwnsHandle stays false from freeHandle(), so the caller keeps ownership and must keep the
    // handle alive.
    mHandle = const_cast<native_handle_t*>(handle);
    return *this;
}

void hidl_handle::setTo(native_handle_t* handle, bool shouldOwn) {
    freeHandle();
    mHandle = handle;
    mOwnsHandle = shouldOwn;
}

void hidl_handle::freeHandle() {
    if (mOwnsHandle && mHandle != nullptr) {
        native_handle_close(mHandle);
        native_handle_delete(mHandle);
    }
    mHandle = nullptr;
    mOwnsHandle = false;
}

}  // namespace android::hardware
