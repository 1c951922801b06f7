// The service's figures in the OpenMetrics text format, written to a file
// every interval for a node_exporter textfile collector: written beside the
// file under PATH.tmp, then renamed over it, so that a scrape never reads a
// half-written file.
//
// Thread-safety: one thread of its own writes; make and destroy the object
// on one thread.
#ifndef ZYLVNDHAL_HOST_SERVICE_METRICSFILE_H
#define ZYLVNDHAL_HOST_SERVICE_METRICSFILE_H

#include <posix/ThreadAnnotations.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ZylvndhalImpl.h"

namespace vendor::tevo::hardware::zylvndhal::host {

class MetricsFile {
  public:
    /**
     * Writes once, then, when that worked, every interval until destroyed.
     * @param service the object whose figures are written; outlives this
     */
    MetricsFile(V1_0::implementation::ZylvndhalImpl* service, std::string path,
                std::chrono::milliseconds interval);
    ~MetricsFile();
    MetricsFile(const MetricsFile&) = delete;
    MetricsFile& operator=(const MetricsFile&) = delete;

    /** Whether the first write worked; if not, error() says why. */
    bool ok() const { return mFirstError.empty(); }
    const std::string& error() const { return mFirstError; }

  private:
    /** Writes the file once; "" or why it failed. */
    std::string write();
    void run();
    /** Waits up to wait for the destructor; true when it came. */
    bool stopAsked(std::chrono::milliseconds wait);

    V1_0::implementation::ZylvndhalImpl* const mService;
    const std::string mPath;
    const std::chrono::milliseconds mInterval;
    std::string mFirstError;
    std::mutex mLock;
    std::condition_variable mStop;
    bool mStopping GUARDED_BY(mLock) = false;
    std::thread mThread;
};

}  // namespace vendor::tevo::hardware::zylvndhal::host

#endif  // ZYLVNDHAL_HOST_SERVICE_METRICSFILE_H
