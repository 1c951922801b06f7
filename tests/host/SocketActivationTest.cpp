// The service started on demand as a service manager starts a lazy HAL: on
// a socket handed down to it (Debian's systemd-socket-activate stands in for
// the manager), ending when idle, and telling the manager when it is ready.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/IZylvndhal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Files.h"
#include "Patience.h"
#include "ServiceProcess.h"

namespace {

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::hidl_string;
using ::testing::HasSubstr;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;
using zyltest::eventually;
using zyltest::ServiceProcess;

constexpr char kActivator[] = "systemd-socket-activate";
constexpr char kActivatorLog[] = "/tmp/activator.log";

std::string activatorLog() {
    return zyltest::readFile(kActivatorLog).value_or("");
}

// One call as a client makes it, on a connection of its own: answered or not.
bool callAnswered() {
    sp<IZylvndhal> service = IZylvndhal::getService("default");
    if (service == nullptr) return false;
    bool answered = false;
    auto result = service->get_vnd_data(
            hidl_string("ZYLTR_VERSION"),
            [&](int32_t length, const hidl_string&) { answered = length > 0; });
    return result.isOk() && answered;
}

unique_fd listenAt(const std::string& path) {
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    unlink(path.c_str());
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        chmod(path.c_str(), 0660) != 0 || listen(fd, SOMAXCONN) != 0) {
        ADD_FAILURE() << "cannot listen at " << path << ": " << std::strerror(errno);
        return unique_fd();
    }
    return fd;
}

// The activator's command line: the environment it hands on, then the service.
std::vector<std::string> activatorArgs(const std::vector<std::string>& activatorOptions,
                                       const std::vector<std::string>& serviceArgs) {
    std::vector<std::string> args = {kActivator, "-E", "HIDL_SOCKET_DIR"};
    // It hands the service nothing else; the sanitizers' settings must reach it too.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (std::getenv(name) != nullptr) args.insert(args.end(), {"-E", name});
    }
    args.insert(args.end(), activatorOptions.begin(), activatorOptions.end());
    args.push_back(ZYL_SERVICE_BINARY);
    args.insert(args.end(), serviceArgs.begin(), serviceArgs.end());
    return args;
}

// Writes value in decimal into out (at least 24 bytes); safe after fork().
void formatPid(pid_t value, char* out) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
}

// Starts the activator; with inherited >= 0, as a manager's child that hands
// that listening socket on (LISTEN_FDS), else it makes its own with its -l.
pid_t startActivator(const std::vector<std::string>& args, int inherited) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Everything the child needs is made here: the parent has other threads.
    static char pidEntry[64];
    static char fdsEntry[] = "LISTEN_FDS=1";
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LISTEN_", 7) != 0) envp.push_back(*entry);
    }
    if (inherited >= 0) envp.insert(envp.end(), {fdsEntry, pidEntry});
    envp.push_back(nullptr);
    const int log = open(kActivatorLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = fork();
    if (pid == 0) {
        std::strcpy(pidEntry, "LISTEN_PID=");
        formatPid(getpid(), pidEntry + std::strlen(pidEntry));
        if (inherited >= 0) {
            if (inherited == 3) {
                fcntl(3, F_SETFD, 0);
            } else if (dup2(inherited, 3) != 3) {
                _exit(126);
            }
        }
        dup2(log, STDERR_FILENO);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(log);
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class SocketActivationTest : public testing::Test {
  protected:
    void SetUp() override {
        zyltest::useTestSocketDir();
        zyltest::makeDirs(zyltest::kSocketDir);
        mPath = zyltest::serviceSocketPath("default");
    }

    std::string mPath;
};

// The socket is there before the service: the first call starts it and is
// answered, and the socket's file stays with the one who made it.
TEST_F(SocketActivationTest, FirstCallThroughTheSocketStartsTheServiceAndIsAnswered) {
    const pid_t activator =
            startActivator(activatorArgs({"-l", mPath}, {"--exit-when-idle", "60"}), -1);
    ASSERT_GT(activator, 0);
    ASSERT_TRUE(eventually([] { return activatorLog().find("Listening on") != std::string::npos; }))
            << activatorLog();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(callAnswered()) << activatorLog();
    const auto took =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("first answer through the socket, service not running: %.1f ms\n", took.count());

    const std::string log = activatorLog();
    EXPECT_THAT(log, HasSubstr("listening on the inherited socket " + mPath));
    kill(activator, SIGTERM);
    EXPECT_EQ(waitExit(activator), 0) << activatorLog();
    EXPECT_TRUE(zyltest::exists(mPath)) << "the service removed a socket it did not make";
}

// A client calls at random moments around the idle time while the service
// ends and is started again on the socket the "manager" (this test) keeps:
// a client that connects as the service ends waits in the backlog for the
// next start. Every call is answered.
TEST_F(SocketActivationTest, NoCallIsLostAcrossTwentyIdleEnds) {
    constexpr int kIdleEnds = 20;
    constexpr double kIdleSeconds = 0.2;
    unique_fd listening = listenAt(mPath);
    ASSERT_GE(listening, 0);

    std::atomic<int> ends{0};
    std::atomic<bool> clientDone{false};
    int calls = 0;
    int lost = 0;
    std::thread client([&] {
        std::mt19937 random(2027);
        // Gaps from none to twice the idle time: some land as the service ends.
        std::uniform_int_distribution<int> gapMs(0, static_cast<int>(2000 * kIdleSeconds));
        while (ends.load() < kIdleEnds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs(random)));
            ++calls;
            if (!callAnswered()) ++lost;
        }
        clientDone = true;
    });
    const std::vector<std::string> args =
            activatorArgs({}, {"--exit-when-idle", std::to_string(kIdleSeconds)});
    int failedExits = 0;
    // As a manager does: the next start as soon as the last one ended, until
    // the client has had its last answer.
    while (!clientDone.load()) {
        const pid_t activator = startActivator(args, listening.get());
        ASSERT_GT(activator, 0);
        const int code = waitExit(activator);
        if (code != 0) ++failedExits;
        ++ends;
    }
    client.join();
    std::printf("%d calls across %d idle ends, %d lost\n", calls, ends.load(), lost);
    EXPECT_EQ(lost, 0) << activatorLog();
    EXPECT_EQ(failedExits, 0) << activatorLog();
    EXPECT_GE(ends.load(), kIdleEnds);
    EXPECT_THAT(activatorLog(), HasSubstr("no client for 200 ms: ending"));
}

// A socket made by the service would take its backlog along when it ends,
// so without one handed down the service serves on and says why.
TEST_F(SocketActivationTest, WithoutAHandedDownSocketTheServiceDoesNotEndWhenIdle) {
    ServiceProcess service({"--exit-when-idle", "0.05"});
    ASSERT_TRUE(service.waitUntilServing()) << service.err();
    EXPECT_TRUE(service.waitForErr("not ending when idle: its socket " + mPath +
                                   " was not handed down by the service manager"))
            << service.err();
    EXPECT_TRUE(callAnswered()) << service.err();
    EXPECT_EQ(service.stop(SIGTERM), 0);
}

// Readiness goes to the manager only once the socket takes connections, and
// the stop is told too.
TEST_F(SocketActivationTest, TellsTheServiceManagerWhenItListensAndWhenItStops) {
    const std::string notifyPath = "/tmp/notify";
    unique_fd notify(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, notifyPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(notify, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    auto receive = [&]() -> std::string {
        pollfd ready = {notify.get(), POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(zyltest::patience().count())) != 1) return "";
        char buffer[512];
        const ssize_t n = recv(notify, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    };
    ServiceProcess service({}, {{"NOTIFY_SOCKET", notifyPath}});
    const std::string ready = receive();
    EXPECT_THAT(ready, HasSubstr("READY=1\n")) << service.err();
    EXPECT_THAT(ready,
                HasSubstr("STATUS=serving vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal/default"));
    EXPECT_TRUE(zyltest::acceptsConnections(mPath));
    service.signal(SIGTERM);
    EXPECT_EQ(receive(), "STOPPING=1") << service.err();
    EXPECT_EQ(service.wait(), 0);
}

}  // namespace
