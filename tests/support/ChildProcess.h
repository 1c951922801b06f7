// A process a test forks to act as another client: it runs a body with its
// end of a socket pair to the test, and is killed and reaped, as a client
// dies, when the test ends it or lets it go.
//
// Not thread-safe: one test thread drives a ChildProcess.
#ifndef ZYL_TESTS_SUPPORT_CHILDPROCESS_H
#define ZYL_TESTS_SUPPORT_CHILDPROCESS_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <functional>

namespace zyltest {

class ChildProcess {
  public:
    /** body runs in the child with its end of the channel; the child exits 0 when it returns. */
    explicit ChildProcess(const std::function<void(int channel)>& body);
    ~ChildProcess() { end(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /** Below 0 when it could not be started, or once it has ended. */
    pid_t pid() const { return mPid; }

    /** Sends order and waits for the child's one-byte answer; '?' when it is gone. */
    char ask(char order);
    /** Waits for the child's first word (holdAfterTelling()); false when none came in a while. */
    bool waitUntilTold();

    /** Kills the child, as a client dies, and reaps it. */
    void end();

  private:
    pid_t mPid = -1;
    android::base::unique_fd mChannel;
};

/** In the child: tells the test it has done its part, then holds what it has until killed. */
[[noreturn]] void holdAfterTelling(int channel);

}  // namespace zyltest

#endif  // ZYL_TESTS_SUPPORT_CHILDPROCESS_H
