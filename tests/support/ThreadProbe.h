// Deterministic observation of a thread that should be waiting on a lock:
// reads the thread's current system call from /proc instead of sleeping.
#ifndef ZYL_TESTS_THREADPROBE_H
#define ZYL_TESTS_THREADPROBE_H

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace zyltest {

/**
 * Waits until thread tid sits in a futex wait (a blocked mutex), or until
 * finished() answers true.
 * @return true when the thread was seen blocked, false when it finished first
 */
bool waitUntilBlocked(pid_t tid, const std::function<bool()>& finished);

/**
 * As waitUntilBlocked, for a wait on a lock that is a member of an object: the
 * futex word the thread waits on lies within the object's size bytes. Any
 * other wait does not count; the thread is watched for at most patience().
 * @return true when the thread was seen blocked there
 */
bool waitUntilBlockedInside(pid_t tid, const void* object, size_t size,
                            const std::function<bool()>& finished);

/**
 * Waits until thread tid sits in system call number (SYS_connect, say), or
 * until finished() answers true.
 * @return true when the thread was seen there, false when it finished first
 */
bool waitUntilInSystemCall(pid_t tid, long number, const std::function<bool()>& finished);

/** A one-shot gate: threads wait() until open() is called. */
class Gate {
  public:
    void open();
    void wait();
    bool isOpen();

  private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mOpen = false;
};

}  // namespace zyltest

#endif  // ZYL_TESTS_THREADPROBE_H
