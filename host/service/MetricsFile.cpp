#include "MetricsFile.h"

#include <android-base/unique_fd.h>
#include <cutils/native_handle.h>
#include <fcntl.h>
#include <log/log.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vendor::tevo::hardware::zylvndhal::host {

namespace {

using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;

struct NativeHandleDeleter {
    void operator()(native_handle_t* handle) const { native_handle_delete(handle); }
};

std::string failed(const std::string& doing, int error) {
    return doing + ": " + std::strerror(error);
}

}  // namespace

MetricsFile::MetricsFile(V1_0::implementation::ZylvndhalImpl* service, std::string path,
                         std::chrono::milliseconds interval)
    : mService(service), mPath(std::move(path)), mInterval(interval) {
    mFirstError = write();
    if (mFirstError.empty()) mThread = std::thread([this] { run(); });
}

MetricsFile::~MetricsFile() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        mStopping = true;
    }
    mStop.notify_all();
    if (mThread.joinable()) mThread.join();
}

std::string MetricsFile::write() {
    const std::string temporary = mPath + ".tmp";
    android::base::unique_fd file(
            open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (file.get() < 0) return failed("cannot open " + temporary, errno);
    std::unique_ptr<native_handle_t, NativeHandleDeleter> handle(native_handle_create(1, 0));
    if (handle == nullptr) return failed("cannot make a handle for " + temporary, ENOMEM);
    handle->data[0] = file.get();
    hidl_vec<hidl_string> options(2);
    options[0] = "--stats";
    options[1] = "--openmetrics";
    mService->dump(hidl_handle(handle.get()), options);
    // The dump logs a write it could not make; the file's end tells whether it is whole.
    char end[6] = {};
    const off_t size = lseek(file.get(), 0, SEEK_END);
    if (size < static_cast<off_t>(sizeof(end)) ||
        pread(file.get(), end, sizeof(end), size - static_cast<off_t>(sizeof(end))) !=
                static_cast<ssize_t>(sizeof(end)) ||
        std::memcmp(end, "# EOF\n", sizeof(end)) != 0) {
        unlink(temporary.c_str());
        return "cannot write " + temporary + " whole";
    }
    if (close(file.release()) != 0) return failed("cannot write " + temporary, errno);
    if (rename(temporary.c_str(), mPath.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return failed("cannot rename " + temporary + " to " + mPath, error);
    }
    return "";
}

bool MetricsFile::stopAsked(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::mutex> lock(mLock);
    ::zylvndhal::posix::LockHeld held(mLock);
    while (!mStopping) {
        if (mStop.wait_until(lock, deadline) == std::cv_status::timeout) return mStopping;
    }
    return true;
}

// A failure is logged when it starts and when it ends, not at every interval.
void MetricsFile::run() {
    std::string lastError;
    while (!stopAsked(mInterval)) {
        const std::string error = write();
        if (error == lastError) continue;
        if (error.empty()) {
            ALOGI("metrics file %s written again", mPath.c_str());
        } else {
            ALOGW("metrics file: %s", error.c_str());
        }
        lastError = error;
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::host
