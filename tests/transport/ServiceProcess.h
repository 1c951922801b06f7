// A transport_test_service process started for one test, with its socket
// directory and its stderr (its log) in the sandbox's /tmp.
#ifndef ZYL_TESTS_TRANSPORT_SERVICEPROCESS_H
#define ZYL_TESTS_TRANSPORT_SERVICEPROCESS_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace zyltest {

/** Socket directory of the tests; HIDL_SOCKET_DIR points here in every test process. */
inline constexpr char kSocketDir[] = "/tmp/hidl";

class ServiceProcess {
  public:
    /** Starts the service with these arguments and --instance; see TestService.cpp. */
    ServiceProcess(std::string instance, std::vector<std::string> arguments);
    /** Kills the service if it still runs. */
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return mPid; }
    const std::string& instance() const { return mInstance; }
    /** The socket path the service listens on. */
    std::string socketPath() const;
    /** Everything the service logged so far. */
    std::string log() const;

    /** Sends signal and waits for the process; returns its wait status. */
    int stop(int signal);
    /** Waits for the process to end by itself; returns its wait status. */
    int wait();

  private:
    std::string mInstance;
    std::string mLogPath;
    pid_t mPid = -1;
};

/** Sets HIDL_SOCKET_DIR for this process and the ones it starts. */
void useTestSocketDir();

/** Runs body in a forked child process that exits with body's result; returns its pid. */
pid_t forkClient(const std::function<int()>& body);
/** Waits for a child of forkClient; its exit code, or -signal. */
int waitClient(pid_t pid);

}  // namespace zyltest

#endif  // ZYL_TESTS_TRANSPORT_SERVICEPROCESS_H
