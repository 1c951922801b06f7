/*
 * Spawns a service binary with its stderr in a log per instance, and collects it by pid. mPid is
 * the state shared here: positive from a successful spawn until wait() has reaped the child, -1
 * otherwise, so stop() and the destructor never signal a pid that was already collected. Apart
 * from that, forkClient() runs a function in a forked copy of the test, and its pid goes to
 * waitClient() for the outcome.
 */
#include "ServiceProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Files.h"

extern char** environ;

namespace zyltest {

void useTestSocketDir() {
    setenv("HIDL_SOCKET_DIR", kSocketDir, 1);
}

ServiceProcess::ServiceProcess(std::string instance, std::vector<std::string> arguments)
    : mInstance(std::move(instance)), mLogPath("/tmp/service-" + mInstance + ".log") {
    useTestSocketDir();
    std::vector<std::string> argv = {ZYL_TEST_SERVICE, "--instance", mInstance, "--hold-dir",
                                     "/tmp/hold-" + mInstance};
    // Appended last: parse() in the service lets a later option override an earlier one.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // These pointers reach into argv's strings, so argv must not change before posix_spawn has
    // run.
    std::vector<char*> raw;
    for (std::string& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mLogPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = posix_spawn(&mPid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        mPid = -1;
        ADD_FAILURE() << "cannot start " << raw[0] << ": " << strerror(error);
    }
}

ServiceProcess::~ServiceProcess() {
    if (mPid > 0) stop(SIGKILL);
}

std::string ServiceProcess::socketPath() const {
    return std::string(kSocketDir) + "/vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal-" + mInstance;
}

std::string ServiceProcess::log() const {
    return readFile(mLogPath).value_or("");
}

int ServiceProcess::stop(int signal) {
    if (mPid > 0) kill(mPid, signal);
    return wait();
}

int ServiceProcess::wait() {
    if (mPid <= 0) return -1;
    int status = 0;
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    mPid = -1;
    return status;
}

pid_t forkClient(const std::function<int()>& body) {
    const pid_t pid = fork();
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    if (pid == 0) _exit(body());
    return pid;
}

int waitClient(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1000;
    }
    // Death by SIGKILL gives -9, exit code 11 gives 11; -1000 above lies outside both ranges.
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace zyltest
