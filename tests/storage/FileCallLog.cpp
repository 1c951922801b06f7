#include "FileCallLog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "KernelFeatures.h"

namespace zyltest {
namespace {

std::mutex gLock;
bool gRecording = false;
std::vector<RecordedCall> gCalls;
bool gFailing = false;
FileCall gFailingCall = FileCall::kFsync;
int gFailingError = 0;

// Records the call; false when it is to fail, with errno set.
bool note(FileCall call, const char* name = "") {
    std::lock_guard<std::mutex> lock(gLock);
    if (!gRecording) return true;
    gCalls.push_back({call, name});
    if (gFailing && gFailingCall == call) {
        errno = gFailingError;
        return false;
    }
    return true;
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void startFileCallLog() {
    std::lock_guard<std::mutex> lock(gLock);
    gCalls.clear();
    gRecording = true;
}

void failFileCall(FileCall call, int error) {
    std::lock_guard<std::mutex> lock(gLock);
    gFailing = true;
    gFailingCall = call;
    gFailingError = error;
}

std::vector<RecordedCall> stopFileCallLog() {
    std::lock_guard<std::mutex> lock(gLock);
    gRecording = false;
    gFailing = false;
    return std::move(gCalls);
}

}  // namespace zyltest

using zyltest::FileCall;

extern "C" int fdatasync(int fd) {
    static auto real = zyltest::next<int (*)(int)>("fdatasync");
    return zyltest::note(FileCall::kFdatasync) ? real(fd) : -1;
}

extern "C" int fsync(int fd) {
    static auto real = zyltest::next<int (*)(int)>("fsync");
    return zyltest::note(FileCall::kFsync) ? real(fd) : -1;
}

extern "C" int linkat(int oldDir, const char* oldName, int newDir, const char* newName, int flags) {
    static auto real = zyltest::next<int (*)(int, const char*, int, const char*, int)>("linkat");
    // A link the kernel refuses is no link made: it is not recorded.
    if (zyltest::refusesLink(flags)) {
        errno = ENOENT;
        return -1;
    }
    return zyltest::note(FileCall::kLink, newName) ? real(oldDir, oldName, newDir, newName, flags)
                                                   : -1;
}

extern "C" int renameat(int oldDir, const char* oldName, int newDir, const char* newName) {
    static auto real = zyltest::next<int (*)(int, const char*, int, const char*)>("renameat");
    return zyltest::note(FileCall::kRename, newName) ? real(oldDir, oldName, newDir, newName) : -1;
}

extern "C" int renameat2(int oldDir, const char* oldName, int newDir, const char* newName,
                         unsigned int flags) {
    static auto real =
            zyltest::next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return zyltest::note(FileCall::kRename, newName) ? real(oldDir, oldName, newDir, newName, flags)
                                                     : -1;
}
