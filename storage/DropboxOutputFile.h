// An output file in the vendor dropbox, opened through the no-symlink
// resolver and written with stdio: created when missing, emptied when
// present, under its final name.
//
// Thread-safety: not thread-safe; one call owns one object.
#ifndef ZYLVNDHAL_STORAGE_DROPBOXOUTPUTFILE_H
#define ZYLVNDHAL_STORAGE_DROPBOXOUTPUTFILE_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "DropboxPath.h"

namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation {

class DropboxOutputFile {
  public:
    DropboxOutputFile() = default;
    ~DropboxOutputFile();
    DropboxOutputFile(const DropboxOutputFile&) = delete;
    DropboxOutputFile& operator=(const DropboxOutputFile&) = delete;

    /**
     * Opens the file at a confined path for writing. The root itself, a path
     * ending in a separator, a missing parent and a link anywhere below the
     * root all fail.
     * @param confinedPath the path as the file system sees it
     * @param mode         the stdio mode, "w" or "wb"
     * @return false when the file cannot be opened
     */
    bool open(const std::string& confinedPath, const char* mode);

    /**
     * As open(), for the answer of validate_path: an empty path was refused
     * there. Logs why the file cannot be had, as every write method reports it.
     */
    bool openForWrite(const std::string& confinedPath, const char* mode);

    /** Buffered write of size bytes. @return the elements written, as fwrite reports */
    size_t write(const void* data, size_t size);

    /** Buffered write of one character. @return false when it was refused */
    bool put(char c);

    /**
     * Flushes and closes the stream.
     * @return true only when every buffered byte reached the file
     */
    bool close();

    /** Removes the file under its name; the outcome is not looked at. */
    void remove();

  private:
    DropboxEntry mEntry;
    FILE* mStream = nullptr;
};

}  // namespace vendor::tevo::hardware::zylvndhal::V1_0::implementation

#endif  // ZYLVNDHAL_STORAGE_DROPBOXOUTPUTFILE_H
