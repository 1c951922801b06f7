// CPU time of processes, for the CPU per call printed beside the time per
// call: this process's own (with the children it has reaped, such as an rm
// it ran) and a server process's, read from their CPU clocks
// (clock_getcpuclockid, in ns; /proc/PID/stat counts 10 ms ticks, too
// coarse for a batch of 10 ms).
//
// Thread-safety: every function may be called from any thread.
#ifndef ZYLVNDHAL_BENCH_PROCESSCPU_H
#define ZYLVNDHAL_BENCH_PROCESSCPU_H

#include <sys/types.h>

#include <vector>

namespace zylvndhal::bench {

/**
 * This process's CPU time and that of the children it has waited for, less
 * what UncountedCpu scopes left out, in seconds; negative when unknown.
 */
double ownCpuSeconds();

/** The CPU time of process pid in seconds; negative when it cannot be read. */
double processCpuSeconds(pid_t pid);

/** The children this process has running now (of every thread). */
std::vector<pid_t> liveChildren();

/**
 * Leaves the CPU time the calling thread spends in this scope out of
 * ownCpuSeconds(): a side's set-up, which its time leaves out too.
 */
class UncountedCpu {
  public:
    UncountedCpu();
    ~UncountedCpu();
    UncountedCpu(const UncountedCpu&) = delete;
    UncountedCpu& operator=(const UncountedCpu&) = delete;

  private:
    double mStart;
};

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_PROCESSCPU_H
