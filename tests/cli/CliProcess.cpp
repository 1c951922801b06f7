/*
 * Runs the command-line binary as a child whose output goes to files under a fresh /tmp stem, and
 * reads those files back into a CliResult. One path spawns the child and blocks until it ends; the
 * other forks it and leaves it running, so that a test can type to it, poll its output files or
 * signal it before collecting the result. Destroying a running child that was not collected kills
 * and reaps it.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "Files.h"

extern char** environ;

namespace zyltest {
namespace {

// The pid keeps a forked test process from reusing its parent's names, and the counter separates
// the runs within one process.
std::string nextStem() {
    static int count = 0;
    return "/tmp/cli-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

// The pointers borrow from args, so args must outlive the vector. The closing null is how exec
// finds the end.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZYL_CLI_BINARY));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

CliResult runCliProcess(const std::vector<std::string>& args, const std::string& input,
                        const std::string& stdoutPath) {
    const std::string stem = nextStem();
    writeFile(stem + ".in", input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (stem + ".in").c_str(), O_RDONLY, 0);
    const std::string out = stdoutPath.empty() ? stem + ".out" : stdoutPath;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (stem + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = argvOf(args);

    CliResult result;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, ZYL_CLI_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno. The result keeps status -1.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ZYL_CLI_BINARY << ": " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // A path given by the caller is not read back: /dev/full, for one, would yield zero bytes
    // without end.
    if (stdoutPath.empty()) result.out = readFile(out).value_or("");
    result.err = readFile(stem + ".err").value_or("");
    return result;
}

RunningCli::RunningCli(const std::vector<std::string>& args, Options options) : mStem(nextStem()) {
    // Everything the child needs is made before fork: it only calls what is
    // safe between fork and exec.
    android::base::unique_fd input(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (options.terminalInput) {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return;
        }
        mTerminal.reset(master);
        // The child must not keep the master side open, or the terminal would not hang up when the
        // test closes its own copy.
        fcntl(master, F_SETFD, FD_CLOEXEC);
        input.reset(slave);
    }
    android::base::unique_fd out(
            open((mStem + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    android::base::unique_fd err(
            open((mStem + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    std::vector<char*> argv = argvOf(args);
    mPid = fork();
    if (mPid == 0) {
        // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 survive the exec.
        dup2(input.get(), 0);
        dup2(out.get(), 1);
        dup2(err.get(), 2);
        // Dropped from the bounding set, they are not regained by exec as root.
        if (options.obeyFileModes && geteuid() == 0 &&
            (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0 ||
             prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH) != 0)) {
            // A status of its own lets a test tell missing privileges from the tool's answer; 127
            // below means that the exec failed.
            _exit(126);
        }
        execve(ZYL_CLI_BINARY, argv.data(), environ);
        _exit(127);
    }
    if (mPid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
}

RunningCli::~RunningCli() {
    // After a reap the pid may belong to another process, so it must not be signalled again.
    if (mPid > 0 && !mReaped) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
}

void RunningCli::type(const std::string& text) {
    ASSERT_EQ(write(mTerminal.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

bool RunningCli::waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        siginfo_t info{};
        // WNOWAIT leaves the exited child for wait() to reap. The condition gets one last look,
        // since the child may have written its final output after the check above.
        if (waitid(P_PID, mPid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == mPid) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// SigCgt in /proc/PID/status: the signals it has handlers for, in hex.
bool RunningCli::waitUntilCatchingInterrupt() {
    const std::string status = "/proc/" + std::to_string(mPid) + "/status";
    return waitFor([&status] {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("SigCgt:", 0) != 0) continue;
            // Signal n is bit n - 1: SIGINT is 2, so the mask is 0x2. stoull skips the tab after
            // the colon.
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return (caught & (1ull << (SIGINT - 1))) != 0;
        }
        return false;
    });
}

bool RunningCli::waitForErr(const std::string& text) {
    return waitFor([this, &text] {
        return readFile(mStem + ".err").value_or("").find(text) != std::string::npos;
    });
}

bool RunningCli::waitForOut(const std::string& text, size_t times) {
    return waitFor([this, &text, times] {
        const std::string out = readFile(mStem + ".out").value_or("");
        size_t seen = 0;
        // Stepping by one character counts overlapping matches too: "aa" occurs twice in "aaa".
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
            ++seen;
        }
        return seen >= times;
    });
}

CliResult RunningCli::wait() {
    CliResult result;
    int status = 0;
    if (mPid > 0 && waitpid(mPid, &status, 0) == mPid) {
        mReaped = true;
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    result.out = readFile(mStem + ".out").value_or("");
    result.err = readFile(mStem + ".err").value_or("");
    return result;
}

}  // namespace zyltest
