/*
 * Polls a socket without blocking until a deadline, under a process-wide cap on polling threads,
 * then leaves whatever is still missing to the blocking receiveAll.
 */
#include "SpinningReceive.h"

#include <posix/SteadyClock.h>
#include <sched.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

#include "SocketTransfer.h"

namespace zylvndhal::bench {
namespace {

using zylvndhal::posix::steadyNowNs;

std::atomic<int> gSpinning{0};

int usableCpus() {
    // Counted once, on first use, so a later affinity change goes unseen; if the mask can't be
    // read, one thread at a time may spin.
    static const int cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
        return CPU_COUNT(&set);
    }();
    return cpus;
}

// One of the process's spinning threads while it lives, if a CPU is left.
class SpinSlot {
  public:
    // fetch_add returns the count before this thread: with 4 CPUs, 0 to 3 win a slot, while a
    // fifth sees 4 and takes its increment back.
    SpinSlot() : mTaken(gSpinning.fetch_add(1) < usableCpus()) {
        if (!mTaken) gSpinning.fetch_sub(1);
    }
    ~SpinSlot() {
        if (mTaken) gSpinning.fetch_sub(1);
    }
    SpinSlot(const SpinSlot&) = delete;
    SpinSlot& operator=(const SpinSlot&) = delete;

    bool taken() const { return mTaken; }

  private:
    const bool mTaken;
};

}  // namespace

bool receiveSpinning(int fd, void* data, size_t length, int64_t windowNs) {
    char* bytes = static_cast<char*>(data);
    size_t got = 0;
    if (windowNs > 0) {
        // Scoped to this block so that the slot is given back before receiveAll can sleep.
        const SpinSlot slot;
        const int64_t endNs = steadyNowNs() + windowNs;
        while (slot.taken() && got < length && steadyNowNs() < endNs) {
            const ssize_t n = recv(fd, bytes + got, length - got, MSG_DONTWAIT);
            if (n > 0) got += static_cast<size_t>(n);
            if (n == 0) return false;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        }
    }
    return got == length || receiveAll(fd, bytes + got, length - got);
}

}  // namespace zylvndhal::bench
