// Clang's thread-safety annotations, so that the compiler checks which lock
// guards what (tools/check-thread-safety builds with -Wthread-safety, against
// libc++, whose mutexes are annotated). With clang they are the platform's
// (android-base/thread_annotations.h); other compilers, which do not know
// the attributes, see nothing.
//
// Thread-safe: macros only.
#ifndef ZYLVNDHAL_POSIX_THREADANNOTATIONS_H
#define ZYLVNDHAL_POSIX_THREADANNOTATIONS_H

#include <mutex>

#if defined(__clang__)
#include <android-base/thread_annotations.h>

namespace zylvndhal::posix {
/**
 * Tells the analysis that a lock taken through std::unique_lock (which it
 * cannot follow, as with a condition variable's wait) is held in a scope.
 */
using LockHeld = ::android::base::ScopedLockAssertion;
}  // namespace zylvndhal::posix
#else
#define CAPABILITY(x)
#define SCOPED_CAPABILITY
#define GUARDED_BY(x)
#define PT_GUARDED_BY(x)
#define REQUIRES(...)
#define ACQUIRE(...)
#define RELEASE(...)
#define TRY_ACQUIRE(...)
#define EXCLUDES(...)
#define NO_THREAD_SAFETY_ANALYSIS

namespace zylvndhal::posix {
class LockHeld {
  public:
    explicit LockHeld(std::mutex&) {}
};
}  // namespace zylvndhal::posix
#endif

#endif  // ZYLVNDHAL_POSIX_THREADANNOTATIONS_H
