/*
 * Starts a service with posix_spawn, its output going to files, and follows it by polling. Both
 * constructors settle the instance name and the output paths, then call start(), which records the
 * socket directory and the pid. exited() and wait() reap the child and keep its wait status in
 * mStatus. The other methods go by mStatus and mPid, so a child that was reaped or never started
 * is not signalled or waited for again.
 */
#include "ServiceProcess.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hidl/SocketTransport.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Files.h"
#include "Patience.h"
#include "Sanitizers.h"

extern char** environ;

namespace zyltest {

namespace {

constexpr char kFqName[] = "vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal";
// Only a hang guard: a healthy service gets there in milliseconds.
const auto kPatience = patience();

// Drops the inherited entries that changes names and then adds the new values, so no name appears
// twice. An empty value is only dropped: {"A", ""} leaves the child without A.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (changes.count(text.substr(0, text.find('='))) == 0) env.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) env.push_back(name + "=" + value);
    }
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers borrow from texts, which
// must stay alive and unchanged while they are in use.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

std::string socketPathIn(const std::string& dir, const std::string& instance) {
    return dir + "/" + kFqName + "-" + instance;
}

}  // namespace

void useTestSocketDir() {
    setenv("HIDL_SOCKET_DIR", kSocketDir, 1);
}

std::string serviceSocketPath(const std::string& instance) {
    return socketPathIn(::android::hardware::details::socketDirectory(), instance);
}

bool acceptsConnections(const std::string& path) {
    ::android::base::unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path leaves no room for its terminating zero, so it is refused here
    // instead of being cut to another path.
    if (fd < 0 || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

pid_t forkClient(const std::function<int()>& body) {
    const pid_t pid = fork();
    // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
    // from the test process, so they do not run twice.
    if (pid == 0) _exit(body());
    return pid;
}

int waitClient(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // -1000 cannot be mistaken for a result: exit codes are 0 to 255, and a signal gives a
        // small negative number such as -9.
        if (errno != EINTR) return -1000;
    }
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WEXITSTATUS(status);
}

ServiceProcess::ServiceProcess(TestService, std::string instance,
                               std::vector<std::string> arguments)
    : mInstance(std::move(instance)) {
    // This comes before start(), because the child gets this process's environment with no changes
    // of its own.
    useTestSocketDir();
    mOutPath = "/tmp/service-" + mInstance + ".out";
    mErrPath = "/tmp/service-" + mInstance + ".log";
    std::vector<std::string> argv = {ZYL_TEST_SERVICE, "--instance", mInstance, "--hold-dir",
                                     "/tmp/hold-" + mInstance};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    start(std::move(argv), {});
}

ServiceProcess::ServiceProcess(std::vector<std::string> args,
                               std::map<std::string, std::string> env) {
    // Numbers the services started this way, so that each has its own files within one test
    // process: /tmp/service-1.out, then /tmp/service-2.out.
    static std::atomic<int> count{0};
    const std::string stem = "/tmp/service-" + std::to_string(++count);
    mOutPath = stem + ".out";
    mErrPath = stem + ".err";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Reads the name from the arguments that the service itself gets, as "-i x", "--instance
        // x" or "--instance=x". The loop runs to the end, so the last one given wins; with none,
        // mInstance stays "default".
        if ((arg == "--instance" || arg == "-i") && i + 1 < args.size()) {
            mInstance = args[i + 1];
        } else if (arg.rfind("--instance=", 0) == 0) {
            mInstance = arg.substr(std::strlen("--instance="));
        }
    }
    args.insert(args.begin(), ZYL_SERVICE_BINARY);
    start(std::move(args), env);
}

void ServiceProcess::start(std::vector<std::string> argv,
                           const std::map<std::string, std::string>& env) {
    auto dir = env.find("HIDL_SOCKET_DIR");
    mSocketDir = dir != env.end() && !dir->second.empty()
                         ? dir->second
                         : ::android::hardware::details::socketDirectory();
    // mPid is still -1 on this return, so exited() answers true and later waits end at once.
    if (argv[0].empty()) {
        ADD_FAILURE() << "this build has no service binary to start";
        return;
    }
    std::vector<std::string> environment = environmentWith(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens both files before it runs the binary. O_TRUNC empties what an earlier run
    // left under the same name, so waitForErr() cannot match old text.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, mOutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, mErrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointer arrays are temporaries that live until this full expression ends, which is after
    // posix_spawn has returned.
    const int spawned = posix_spawn(&mPid, argv[0].c_str(), &actions, nullptr,
                                    pointersTo(argv).data(), pointersTo(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so strerror takes spawned and not errno.
    if (spawned != 0) {
        mPid = -1;
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    }
}

ServiceProcess::~ServiceProcess() {
    // wait() after the kill reaps the child, so no zombie is left and its log is complete before
    // it is searched below.
    if (mPid > 0 && !mStatus) {
        kill(mPid, SIGKILL);
        wait();
    }
    // The service's races show only in its own log: they fail the test that
    // made them.
    if (kThreadSanitizer && mPid > 0) {
        const std::string log = err();
        if (log.find("WARNING: ThreadSanitizer") != std::string::npos) {
            ADD_FAILURE() << "the service reported races:\n" << log;
        }
    }
}

std::string ServiceProcess::socketPath() const {
    return socketPathIn(mSocketDir, mInstance);
}

bool ServiceProcess::exited() {
    if (mStatus || mPid <= 0) return true;
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That
    // success reaps the child and cannot be repeated, hence the stored status.
    if (waitpid(mPid, &status, WNOHANG) != mPid) return false;
    mStatus = status;
    return true;
}

bool ServiceProcess::waitUntilServing(const std::string& instance) {
    const std::string path = socketPathIn(mSocketDir, instance);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked in every round, so a service that ends during startup fails the wait at once and
        // not after the full patience.
        if (exited()) return false;
        if (acceptsConnections(path)) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

bool ServiceProcess::waitUntilServing() {
    return waitUntilServing(mInstance);
}

bool ServiceProcess::waitForErr(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        // Looked at before the exit check, so lines of a service that has
        // just ended still count.
        if (err().find(text) != std::string::npos) return true;
        // Reads the file once more, because the service may have written text between the look
        // above and its exit.
        if (exited()) return err().find(text) != std::string::npos;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

void ServiceProcess::signal(int signo) {
    // Once the child is reaped, the system may give its pid to another process, so mStatus has to
    // be empty here.
    if (mPid > 0 && !mStatus) kill(mPid, signo);
}

int ServiceProcess::stop(int signo) {
    signal(signo);
    return wait();
}

int ServiceProcess::wait() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!exited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the service did not exit; killing it";
            kill(mPid, SIGKILL);
            int status = 0;
            // This wait can block, since SIGKILL cannot be caught or ignored.
            waitpid(mPid, &status, 0);
            mStatus = status;
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // The value is a raw wait status, to be read with WIFEXITED and the like; -1 stands for a
    // service that never started.
    return mStatus.value_or(-1);
}

std::string ServiceProcess::out() const {
    return readFile(mOutPath).value_or("");
}

std::string ServiceProcess::err() const {
    return readFile(mErrPath).value_or("");
}

}  // namespace zyltest
