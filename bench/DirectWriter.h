// The service's whole-file write done directly, for baselines that must make
// the same file-system calls: the root checked, the directory resolved below
// a held descriptor of it, the target checked, an unnamed file written and
// synced, named by its descriptor (through its /proc link where the kernel
// refuses that), renamed over the target and the directory synced.
//
// Thread-safety: one write at a time per directory (the temporary name is fixed).
#ifndef ZYLVNDHAL_BENCH_DIRECTWRITER_H
#define ZYLVNDHAL_BENCH_DIRECTWRITER_H

#include <android-base/unique_fd.h>

#include <cstddef>
#include <string>

namespace zylvndhal::bench {

class DirectWriter {
  public:
    /**
     * @param root         a directory, held open as the service holds its root
     * @param dirBelowRoot the directory the files go to, relative to root
     */
    DirectWriter(std::string root, std::string dirBelowRoot);

    /**
     * Replaces (or makes) the file name in the directory with size bytes.
     * @param synced false leaves out the two syncs, to show what they cost
     * @return false when a step failed (errno says why)
     */
    bool write(const char* name, const void* data, size_t size, bool synced);

  private:
    std::string mRootPath;
    std::string mDir;
    android::base::unique_fd mRoot;
};

}  // namespace zylvndhal::bench

#endif  // ZYLVNDHAL_BENCH_DIRECTWRITER_H
