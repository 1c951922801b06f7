#include "ThreadProbe.h"

#include <sys/syscall.h>

#include <fstream>
#include <string>
#include <thread>

namespace zyltest {

namespace {

bool inSystemCall(pid_t tid, long expected) {
    std::ifstream syscallFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (syscallFile >> number) && number == expected;
}

}  // namespace

bool waitUntilBlocked(pid_t tid, const std::function<bool()>& finished) {
    return waitUntilInSystemCall(tid, SYS_futex, finished);
}

bool waitUntilInSystemCall(pid_t tid, long number, const std::function<bool()>& finished) {
    for (;;) {
        if (finished()) return false;
        if (inSystemCall(tid, number)) return true;
        std::this_thread::yield();
    }
}

void Gate::open() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpen = true;
    mChanged.notify_all();
}

void Gate::wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mOpen; });
}

bool Gate::isOpen() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOpen;
}

}  // namespace zyltest
