// Keeps the network statistics spool as this process found it: saves its
// content (or its absence) and puts it back when it goes, so that a test
// may store records in it.
//
// Thread-compatible.
#ifndef ZYL_CONFORMANCE_SPOOLKEEPER_H
#define ZYL_CONFORMANCE_SPOOLKEEPER_H

#include <optional>
#include <string>

namespace zylconformance {

class SpoolKeeper {
  public:
    /** @param localPath the spool as this process sees it */
    explicit SpoolKeeper(std::string localPath);
    /** Puts the spool back; a failure to do so fails the running test. */
    ~SpoolKeeper();
    SpoolKeeper(const SpoolKeeper&) = delete;
    SpoolKeeper& operator=(const SpoolKeeper&) = delete;

    /** Whether this process may put the spool back. */
    bool canRestore() const;

  private:
    std::string mPath;
    std::string mDir;
    std::optional<std::string> mSaved;  // nothing: there was no spool
};

}  // namespace zylconformance

#endif  // ZYL_CONFORMANCE_SPOOLKEEPER_H
