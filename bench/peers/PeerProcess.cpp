/*
 * Spawns the server program and waits on a pipe for one byte that says it is ready. The child
 * inherits the pipe's write end, so its exit before that byte shows as end of file. Once the child
 * exists, a PeerProcess owns it, and each later return, failed or not, leaves its ending to the
 * destructor.
 */
#include "PeerProcess.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zylvndhal::bench::peers {
namespace {

using android::base::unique_fd;

// A server that starts slower than this has failed.
constexpr int kStartMillis = 30000;

std::string serverProgram() {
    char self[PATH_MAX];
    // readlink adds no terminating NUL, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) return "zylvndhal_peer_server";
    std::string path(self, static_cast<size_t>(length));
    // Keeps the directory with its slash: "/data/bin/bench" has its last slash at 9, so the first
    // 10 characters, "/data/bin/", remain.
    return path.substr(0, path.rfind('/') + 1) + "zylvndhal_peer_server";
}

std::string errnoText(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

}  // namespace

std::unique_ptr<PeerProcess> PeerProcess::start(const std::vector<std::string>& arguments,
                                                int socketFd, std::string* error) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = errnoText("pipe");
        return nullptr;
    }
    unique_fd readEnd(ends[0]), writeEnd(ends[1]);
    const std::string program = serverProgram();
    std::vector<char*> argv;
    // The argv entries borrow the strings' memory, so program and arguments must stay unchanged
    // until the spawn is done.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // dup2 onto the fixed numbers clears close-on-exec there.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), kReadyFd);
    if (socketFd >= 0) posix_spawn_file_actions_adddup2(&actions, socketFd, kHandedSocketFd);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) {
        *error = "cannot start " + program + ": " + std::strerror(spawned);
        return nullptr;
    }
    std::unique_ptr<PeerProcess> process(new PeerProcess(pid));
    // Our copy of the write end must go before the poll. While it is open, a child that dies gives
    // no end of file, and the wait would last the full 30 seconds.
    writeEnd.reset();
    pollfd ready = {readEnd.get(), POLLIN, 0};
    const int polled = poll(&ready, 1, kStartMillis);
    char said = 0;
    // poll also wakes on end of file, where read returns 0, so the byte itself has to be read to
    // prove readiness.
    if (polled == 1 && read(readEnd.get(), &said, 1) == 1) return process;
    *error = polled == 0 ? program + " " + arguments[0] + " did not start in time"
                         : program + " " + arguments[0] + " cannot serve (see above)";
    return nullptr;
}

PeerProcess::~PeerProcess() {
    // The signal asks the child to end, and waitpid then blocks until it has, so that no zombie
    // remains.
    kill(mPid, SIGTERM);
    while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace zylvndhal::bench::peers
