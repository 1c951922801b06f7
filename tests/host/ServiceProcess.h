// Runs the service binary as a child process for a test: its output goes to
// files, it can be signalled and waited for, and a child still running when
// the test ends is killed.
#ifndef ZYL_TESTS_HOST_SERVICEPROCESS_H
#define ZYL_TESTS_HOST_SERVICEPROCESS_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zyltest {

/** The socket path of an instance of the interface under $HIDL_SOCKET_DIR. */
std::string serviceSocketPath(const std::string& instance);

/** Whether something accepts connections on the Unix socket at path. */
bool acceptsConnections(const std::string& path);

class ServiceProcess {
  public:
    /**
     * Starts the service with args; env entries are set (an empty value
     * unsets) on top of this process's environment.
     */
    ServiceProcess(std::vector<std::string> args, std::map<std::string, std::string> env = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return mPid; }

    /**
     * Waits until instance's socket accepts connections.
     * @return false when the service exited first or did not get there in
     *         a generous while
     */
    bool waitUntilServing(const std::string& instance);

    /**
     * Waits until the service's stderr holds text.
     * @return false when the service exited first or did not write it in
     *         a generous while
     */
    bool waitForErr(const std::string& text);

    void signal(int signo);

    /** Waits for the exit (killing a service that hangs); the wait status. */
    int wait();

    /** What the service wrote so far. */
    std::string out() const;
    std::string err() const;

  private:
    bool exited();

    pid_t mPid = -1;
    std::optional<int> mStatus;
    std::string mOutPath;
    std::string mErrPath;
};

}  // namespace zyltest

#endif  // ZYL_TESTS_HOST_SERVICEPROCESS_H
