/*
 * Lets Ctrl-C end the process from inside the signal handler with a message prepared in advance.
 * The guard object installs the handler and owns the text, and two atomics pass the text and the
 * state of the terminal line to it.
 */
#include "PushInterrupt.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace zylvndhal::cli {
namespace {

std::atomic<const char*> gLine{nullptr};
std::atomic<bool> gLineOpen{false};

void writeAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void onInterrupt(int) {
    if (gLineOpen.load()) writeAll("\n", 1);
    if (const char* line = gLine.load()) writeAll(line, std::strlen(line));
    // Skips destructors and exit handlers, which are not allowed in a signal handler.
    _exit(kInterruptedStatus);
}

}  // namespace

PushInterrupt::PushInterrupt() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &mPrevious);
}

PushInterrupt::~PushInterrupt() {
    // The old action comes back first, so the handler cannot start once the message is being
    // withdrawn.
    sigaction(SIGINT, &mPrevious, nullptr);
    gLine.store(nullptr);
    gLineOpen.store(false);
}

void PushInterrupt::say(const std::string& line) {
    // The handler may read the old text until the new one is published.
    std::string next = line + "\n";
    // An interrupt during the swap finds null and prints no message, rather than reading a string
    // that is changing.
    gLine.store(nullptr);
    mLine.swap(next);
    gLine.store(mLine.c_str());
}

void PushInterrupt::lineOpen(bool open) {
    gLineOpen.store(open);
}

}  // namespace zylvndhal::cli
