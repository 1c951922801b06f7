#include "DropboxOutputFile.h"

#include <fcntl.h>
#include <log/log.h>
#include <unistd.h>

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

namespace {

constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t kOutputMode = 0666;

}  // namespace

DropboxOutputFile::~DropboxOutputFile() {
    if (mStream != nullptr) fclose(mStream);
}

bool DropboxOutputFile::open(const std::string& confinedPath, const char* mode) {
    if (resolveDropboxPath(confinedPath.c_str(), &mEntry) != 0 || mEntry.isRoot() ||
        mEntry.mustBeDirectory) {
        return false;
    }
    int fd = openat(mEntry.parent.get(), mEntry.name.c_str(), kOutputFlags, kOutputMode);
    if (fd < 0) return false;
    mStream = fdopen(fd, mode);
    if (mStream == nullptr) {
        // The open emptied the file already; leave no empty file behind.
        ::close(fd);
        remove();
        return false;
    }
    return true;
}

bool DropboxOutputFile::openForWrite(const std::string& confinedPath, const char* mode) {
    if (confinedPath.empty()) {
        ALOGE("[ERROR] Path is not correct");
        return false;
    }
    if (!open(confinedPath, mode)) {
        ALOGE("[ERROR] Can't open output file");
        return false;
    }
    return true;
}

size_t DropboxOutputFile::write(const void* data, size_t size) {
    if (mStream == nullptr || size == 0) return 0;
    return fwrite(data, 1, size, mStream);
}

bool DropboxOutputFile::put(char c) {
    return mStream != nullptr && fputc(static_cast<unsigned char>(c), mStream) != EOF;
}

bool DropboxOutputFile::close() {
    if (mStream == nullptr) return false;
    const bool flushed = fflush(mStream) == 0;
    const bool closed = fclose(mStream) == 0;
    mStream = nullptr;
    return flushed && closed;
}

void DropboxOutputFile::remove() {
    if (mEntry.parent.get() >= 0 && !mEntry.isRoot()) {
        unlinkat(mEntry.parent.get(), mEntry.name.c_str(), 0);
    }
}

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation
