// The four ways the service writes a whole file into the dropbox (a byte
// vector, a property, bytes from the queue, the network statistics spool),
// behind one call, so that a test can run the same case against each.
//
// Thread-safety: one test thread drives a Writers object.
#ifndef ZYL_TESTS_STORAGE_DROPBOXWRITERS_H
#define ZYL_TESTS_STORAGE_DROPBOXWRITERS_H

#include <fmq/MessageQueue.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "ZylvndhalImpl.h"

namespace zyltest {

enum class WriterKind { kData, kProperty, kQueue, kSpool };

struct Writer {
    WriterKind kind;
    const char* name;
    /** The file it writes, as this process sees it. */
    std::string file;
};

class Writers {
  public:
    /** The queue holds up to ringBytes; the service has it attached. */
    explicit Writers(size_t ringBytes = 256 * 1024);

    /** Each writer, aimed at name in /shared/1503 (the spool writes its fixed file). */
    static std::vector<Writer> all(const std::string& name = "target");

    /**
     * Stores content with writer; a property writer takes one digit.
     * @return true when the service answered success
     */
    bool write(const Writer& writer, const std::string& content);

    /** The service's log lines of a write refused because the file cannot be opened. */
    static std::vector<LogLine> refusedLines(const Writer& writer, const std::string& content);

    /** Bytes still queued: a refused queue write consumes its bytes all the same. */
    size_t queued() const;

    ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl& service() {
        return *mService;
    }

  private:
    static std::string callerPath(const Writer& writer);

    ::android::sp<::vendor::tevo::hardware::zylvndhal::V1_0::implementation::ZylvndhalImpl>
            mService;
    ::android::hardware::MessageQueue<uint8_t, ::android::hardware::kSynchronizedReadWrite> mClient;
};

/** A network statistics record that carries payload. */
std::string networkStatsRecord(const std::string& payload);

/** Hidden temporary names the service left in dir. */
std::vector<std::string> temporaryNames(const std::string& dir);

}  // namespace zyltest

#endif  // ZYL_TESTS_STORAGE_DROPBOXWRITERS_H
