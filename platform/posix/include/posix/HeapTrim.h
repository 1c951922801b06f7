// Hands the heap's free pages back to the kernel (malloc_trim), after a
// large buffer is freed. Under a sanitizer it does nothing: the heap is the
// sanitizer's own, glibc's malloc that malloc_trim works on is never set up,
// and first calls on several threads at once race in its set-up.
#ifndef ZYLVNDHAL_POSIX_HEAPTRIM_H
#define ZYLVNDHAL_POSIX_HEAPTRIM_H

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZYLVNDHAL_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZYLVNDHAL_SANITIZED_HEAP 1
#endif
#endif

namespace zylvndhal::posix {

inline void trimHeap() {
#ifndef ZYLVNDHAL_SANITIZED_HEAP
    malloc_trim(0);
#endif
}

}  // namespace zylvndhal::posix

#endif  // ZYLVNDHAL_POSIX_HEAPTRIM_H
