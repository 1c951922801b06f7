#include "ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zyltest {

namespace {

// Only a hang guard: a child that does its part does it within moments.
constexpr int kTellTimeoutMs = 60000;

}  // namespace

ChildProcess::ChildProcess(const std::function<void(int channel)>& body) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    mPid = fork();
    if (mPid == 0) {
        close(ends[0]);
        body(ends[1]);
        _exit(0);
    }
    close(ends[1]);
    if (mPid < 0) {
        close(ends[0]);
        return;
    }
    mChannel.reset(ends[0]);
}

char ChildProcess::ask(char order) {
    char answer = '?';
    if (write(mChannel.get(), &order, 1) != 1 || read(mChannel.get(), &answer, 1) != 1) {
        return '?';
    }
    return answer;
}

bool ChildProcess::waitUntilTold() {
    pollfd told = {mChannel.get(), POLLIN, 0};
    return poll(&told, 1, kTellTimeoutMs) == 1;
}

void ChildProcess::end() {
    mChannel.reset();
    if (mPid <= 0) return;
    kill(mPid, SIGKILL);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
}

void holdAfterTelling(int channel) {
    const char done = 1;
    (void)!write(channel, &done, 1);
    for (;;) pause();
}

}  // namespace zyltest
