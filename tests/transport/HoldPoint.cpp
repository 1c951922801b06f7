/*
 * Lets two processes meet through two empty files: the holder creates "arrived" and polls for
 * "released", the other side does the reverse. Nothing here removes the files, so in a directory
 * already used a wait returns at once.
 */
#include "HoldPoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace zyltest {

namespace {

void touch(const std::string& path) {
    // An existing file is fine; a failed open stays silent and shows up as the other side's
    // timeout.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

}  // namespace

bool waitForFile(const std::string& path, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    struct stat st;
    while (stat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool HoldPoint::arriveAndWait() const {
    mkdir(mDir.c_str(), 0700);
    touch(mDir + "/arrived");
    return waitForFile(mDir + "/released", 30000);
}

bool HoldPoint::waitForArrival() const {
    return waitForFile(mDir + "/arrived", 10000);
}

void HoldPoint::release() const {
    // Either side may come first, so both make the directory; if it exists, mkdir just fails. A
    // release before the arrival is kept as a file.
    mkdir(mDir.c_str(), 0700);
    touch(mDir + "/released");
}

}  // namespace zyltest
