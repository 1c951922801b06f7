/*
 * Finds out where a thread of this process is waiting by reading its syscall file under
 * /proc/self/task, and offers a gate to hold threads at a known point. The probes poll, asking
 * finished() before each look, so a thread that ends without blocking does not keep them waiting.
 */
#include "ThreadProbe.h"

#include <sys/syscall.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "Patience.h"

namespace zyltest {

namespace {

// The futex word a thread waits on, from its current system call and its
// first argument; null when it is in no futex wait.
uintptr_t futexWord(pid_t tid) {
    std::ifstream syscallFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    std::string word;
    // A thread that is running shows the word "running" in place of a number, so the read fails
    // and counts as no wait.
    if (!(syscallFile >> number >> word) || number != SYS_futex) return 0;
    return static_cast<uintptr_t>(std::stoull(word, nullptr, 16));
}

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

bool waitUntilBlockedInside(pid_t tid, const void* object, size_t size,
                            const std::function<bool()>& finished) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(object);
    bool inside = false;
    eventually([&] {
        if (finished()) return true;
        const uintptr_t word = futexWord(tid);
        // The end is exclusive: for 40 bytes at 0x1000, words 0x1000 to 0x1027 count.
        inside = word >= begin && word < begin + size;
        return inside;
    });
    return inside;
}

void Gate::open() {
    std::lock_guard<std::mutex> lock(mMutex);
    // Set under the mutex, so a waiter cannot miss the notification between testing mOpen and
    // going to sleep.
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
