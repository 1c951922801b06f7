/*
 * Collects what a callback or a service's debug() writes to a handle, by passing it the write end
 * of a pipe and then reading the other end until end of file.
 */
#include "DumpReader.h"

#include <cutils/native_handle.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zyltest {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;

std::string readThroughPipe(const std::function<void(const hidl_handle&)>& write) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    native_handle_t* handle = native_handle_create(1, 0);
    handle->data[0] = ends[1];
    hidl_handle fd;
    fd.setTo(handle, /*shouldOwn=*/true);
    // Runs to completion before the first read, so the output has to fit in the pipe's buffer.
    write(fd);
    // While a write end stays open, the read loop below cannot reach end of file.
    fd.setTo(nullptr);  // closes the write end, our copy
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(ends[0], buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    close(ends[0]);
    return text;
}

std::string readDebugDump(const ::android::sp<::android::hidl::base::V1_0::IBase>& service,
                          const hidl_vec<hidl_string>& options) {
    return readThroughPipe([&](const hidl_handle& fd) {
        Return<void> call = service->debug(fd, options);
        EXPECT_TRUE(call.isOk()) << call.description();
    });
}

}  // namespace zyltest
