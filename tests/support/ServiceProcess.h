// Runs a service as a child process of a test: the real service binary, or
// the transport tests' own service for one instance. Its output goes to
// files in /tmp, it can be signalled and waited for, and a child still
// running when the test ends is killed.
//
// Not thread-safe: one test thread drives a ServiceProcess.
#ifndef ZYL_TESTS_SUPPORT_SERVICEPROCESS_H
#define ZYL_TESTS_SUPPORT_SERVICEPROCESS_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zyltest {

/** Socket directory of the tests; useTestSocketDir() points HIDL_SOCKET_DIR here. */
inline constexpr char kSocketDir[] = "/tmp/hidl";

/** Sets HIDL_SOCKET_DIR to kSocketDir for this process and the ones it starts. */
void useTestSocketDir();

/** The socket path of an instance of the interface under $HIDL_SOCKET_DIR. */
std::string serviceSocketPath(const std::string& instance);

/** Whether something accepts connections on the Unix socket at path. */
bool acceptsConnections(const std::string& path);

/** Runs body in a forked child process that exits with body's result; returns its pid. */
pid_t forkClient(const std::function<int()>& body);
/** Waits for a child of forkClient; its exit code, or -signal. */
int waitClient(pid_t pid);

class ServiceProcess {
  public:
    /**
     * Starts the transport tests' service (tests/transport/TestService.cpp)
     * as instance with these arguments, its hold point in /tmp/hold-<instance>
     * and its log in /tmp/service-<instance>.log; sets HIDL_SOCKET_DIR with
     * useTestSocketDir() first.
     */
    // A template, so that a braced list of arguments never reads as an
    // instance name: ServiceProcess({"-t", "2"}, {...}) is the other form.
    template <typename Instance,
              typename = std::enable_if_t<std::is_convertible_v<Instance, std::string>>>
    ServiceProcess(Instance&& instance, std::vector<std::string> arguments)
        : ServiceProcess(TestService{}, std::string(std::forward<Instance>(instance)),
                         std::move(arguments)) {}

    /**
     * Starts the service binary with args; env entries are set (an empty
     * value unsets) on top of this process's environment.
     */
    ServiceProcess(std::vector<std::string> args, std::map<std::string, std::string> env = {});

    /** Kills the service if it still runs. */
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return mPid; }
    /** The instance it serves: as given, or the one its --instance (-i) names, or "default". */
    const std::string& instance() const { return mInstance; }
    /** The socket path of instance() in the socket directory the service was given. */
    std::string socketPath() const;

    /**
     * Waits until instance's socket accepts connections.
     * @return false when the service exited first or did not get there in
     *         a generous while
     */
    bool waitUntilServing(const std::string& instance);
    /** waitUntilServing(instance()). */
    bool waitUntilServing();

    /**
     * Waits until the service's stderr holds text.
     * @return false when the service exited first or did not write it in
     *         a generous while
     */
    bool waitForErr(const std::string& text);

    /** Sends signo, unless the service has ended. */
    void signal(int signo);
    /** Sends signal and waits for the exit; the wait status. */
    int stop(int signal);
    /** Waits for the exit (killing a service that hangs); the wait status. */
    int wait();

    /** What the service wrote so far. */
    std::string out() const;
    std::string err() const;
    /** Everything the service logged so far: its stderr. */
    std::string log() const { return err(); }

  private:
    struct TestService {};
    ServiceProcess(TestService, std::string instance, std::vector<std::string> arguments);

    void start(std::vector<std::string> argv, const std::map<std::string, std::string>& env);
    bool exited();

    std::string mInstance = "default";
    std::string mSocketDir;
    pid_t mPid = -1;
    std::optional<int> mStatus;
    std::string mOutPath;
    std::string mErrPath;
};

}  // namespace zyltest

#endif  // ZYL_TESTS_SUPPORT_SERVICEPROCESS_H
