/*
 * Reads CPU clocks whose values are meant to be subtracted, one reading before a batch and one
 * after. UncountedCpu scopes add their thread's CPU time to one shared atomic total, which
 * ownCpuSeconds() takes off, so a scope has to end before the second reading to be left out.
 */
#include "ProcessCpu.h"

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

namespace zylvndhal::bench {
namespace {

// What UncountedCpu scopes spent, in ns.
std::atomic<long long> gUncountedNs{0};

double clockSeconds(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace

double ownCpuSeconds() {
    const double own = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    // Covers just the children already waited for; a running one needs processCpuSeconds().
    rusage children{};
    if (own < 0 || getrusage(RUSAGE_CHILDREN, &children) != 0) return -1;
    return own + seconds(children.ru_utime) + seconds(children.ru_stime) -
           static_cast<double>(gUncountedNs.load()) * 1e-9;
}

double processCpuSeconds(pid_t pid) {
    clockid_t clock;
    if (clock_getcpuclockid(pid, &clock) != 0) return -1;
    return clockSeconds(clock);
}

std::vector<pid_t> liveChildren() {
    std::vector<pid_t> children;
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir("/proc/self/task"), closedir);
    if (tasks == nullptr) return children;
    while (const dirent* task = readdir(tasks.get())) {
        if (task->d_name[0] == '.') continue;
        // The kernel lists children per thread, so each task's file is read.
        std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
        pid_t child;
        while (list >> child) children.push_back(child);
    }
    return children;
}

UncountedCpu::UncountedCpu() : mStart(clockSeconds(CLOCK_THREAD_CPUTIME_ID)) {}

UncountedCpu::~UncountedCpu() {
    // This clock belongs to the calling thread, so a scope must end on the thread that began it.
    const double spent = clockSeconds(CLOCK_THREAD_CPUTIME_ID) - mStart;
    if (mStart >= 0 && spent > 0) gUncountedNs += static_cast<long long>(spent * 1e9);
}

}  // namespace zylvndhal::bench
