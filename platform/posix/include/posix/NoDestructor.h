// A process-wide object that is built on first use and never destroyed, so
// that calls still running on other threads at exit find it whole.
//
// Thread-safe construction (a function-local static); the object's own
// contract holds for its use.
#ifndef ZYLVNDHAL_POSIX_NODESTRUCTOR_H
#define ZYLVNDHAL_POSIX_NODESTRUCTOR_H

#include <new>
#include <utility>

namespace zylvndhal::posix {

template <typename T>
class NoDestructor {
  public:
    template <typename... Args>
    explicit NoDestructor(Args&&... args) {
        new (mStorage) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T* get() { return std::launder(reinterpret_cast<T*>(mStorage)); }
    T& operator*() { return *get(); }
    T* operator->() { return get(); }

  private:
    alignas(T) unsigned char mStorage[sizeof(T)];
};

}  // namespace zylvndhal::posix

#endif  // ZYLVNDHAL_POSIX_NODESTRUCTOR_H
