// A whole file written into the vendor dropbox. The bytes go to a new
// unnamed file in the target's directory (O_TMPFILE; where the file system
// lacks it, a hidden temporary name that is removed again on every path but
// a killed process), which is synced and only then put in the target's place
// by rename; the directory is synced after. A reader sees the old content or
// the new, and a committed file is on stable storage.
//
// Only a regular file is ever replaced, and never written through: a hard
// link to a file elsewhere keeps that file's content, and a FIFO, socket,
// device node, directory or link at the target fails the open untouched. A
// replaced file keeps its permission bits; a new one gets 0666 less the
// process's file-creation mask.
//
// The write is charged to, and recorded for, the caller its context names.
//
// Thread-safety: not thread-safe; one call owns one object.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXOUTPUTFILE_H
#define ZYLVNDHAL_STORAGE_DROPBOXOUTPUTFILE_H

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ConfinedPath.h"
#include "DropboxPath.h"
#include "DropboxUsage.h"
#include "Status.h"
#include "WriteContext.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

class DropboxOutputFile {
  public:
    explicit DropboxOutputFile(const WriteContext& context) : mContext(context) {}
    /** Drops a new file that was not committed; the target stays as it is. */
    ~DropboxOutputFile();
    DropboxOutputFile(const DropboxOutputFile&) = delete;
    DropboxOutputFile& operator=(const DropboxOutputFile&) = delete;

    /**
     * Makes the new file for a confined path; the target is not touched. A
     * path that is not confined, the root itself, a path ending in a
     * separator, a missing parent, a link anywhere below the root and a
     * target that is no regular file (or that this process may not write)
     * all fail.
     * @return false when the file cannot be had, with status() set
     */
    bool open(const ConfinedPath& path);

    /**
     * As open(), for a client's path, which is refused as well when it
     * names one of the service's hidden names. Logs why the file cannot be
     * had, as every write method reports it, and notes a refusal with its
     * reason for the call's figures.
     */
    bool openForWrite(const ConfinedPath& path);

    /**
     * Asks the dropbox's limits for room for a file of bytes bytes in the
     * target's place (DropboxUsage.h), before any is written, charged to the
     * context's caller. A refusal is
     * logged there and noted for the call's figures; the caller then answers
     * as for a failed write, without its error line, and the target stays as
     * it is.
     */
    bool admit(uint64_t bytes);

    /** Appends size bytes to the new file. @return false unless all were written */
    bool write(const void* data, size_t size);

    /**
     * Syncs the new file, puts it in the target's place and syncs the
     * directory; the stored bytes go into the context's account and record.
     * @return false when any step failed, with status() set; the caller then
     * discards.
     */
    bool commit();

    /**
     * The end of a failed write: the new file is dropped and the target
     * stays exactly as it was; a failed step's lack of space or I/O error is
     * noted as the call's refusal (a commit that failed after the rename leaves
     * the new content, whole, in its place).
     */
    void discard();

    /**
     * As discard(), and the target is removed as well when it is a regular
     * file: what a write of no bytes does, which callers use to remove a file.
     */
    void discardAndRemoveTarget();

    /** The step that failed last; ok when none did. */
    const Status& status() const { return mStatus; }
    /** The errno value of the step that failed last; 0 when none did. */
    int error() const { return mStatus.error(); }

  private:
    bool checkTarget();
    bool makeNewFile();
    bool linkUnnamed(const std::string& name);
    bool nameNewFile();
    bool placeNewFile();
    bool takeFreeName();
    bool fail(Status::Doing doing);
    bool fail(Status::Doing doing, int error);
    void dropNewFile();
    std::optional<ReplacedFile> replacedFile() const;

    const WriteContext mContext;
    DropboxEntry mEntry;
    android::base::unique_fd mFile;
    // The new file's name while it has one that is not the target's.
    std::string mTempName;
    bool mUnnamed = false;
    bool mReplaces = false;
    // The size of the file it replaces, and the bytes written so far.
    uint64_t mReplacedBytes = 0;
    // The uid that stored the file it replaces, when its mark says.
    std::optional<uid_t> mReplacedHolder;
    uint64_t mWritten = 0;
    mode_t mMode = 0;
    Status mStatus;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_DROPBOXOUTPUTFILE_H
