// Plays an older kernel or file system for the code under test: openat2
// answering ENOSYS, O_TMPFILE answering EOPNOTSUPP, a link of a descriptor
// (linkat with AT_EMPTY_PATH) refused as without CAP_DAC_READ_SEARCH. The
// binary that links KernelFeatures.cpp interposes the C library's syscall()
// and openat() for every library it loads (linkat is FileCallLog.cpp's,
// which asks refusesLink), so only one test binary may link it.
//
// Thread-safety: set the features while no call of the service runs.
#ifndef ZYL_TESTS_STORAGE_KERNELFEATURES_H
#define ZYL_TESTS_STORAGE_KERNELFEATURES_H

#include <ostream>

namespace zyltest {

struct KernelFeatures {
    const char* name;
    bool openat2;
    bool tmpfile;
    bool emptyPathLink = true;
};

inline void PrintTo(const KernelFeatures& features, std::ostream* out) {
    *out << features.name;
}

/** What the kernel seems to have from now on. */
void setKernelFeatures(const KernelFeatures& features);

/** Whether linkat with these flags is to be refused, with ENOENT as the kernel does. */
bool refusesLink(int flags);

/** Every feature there, as the test machine has them. */
inline constexpr KernelFeatures kFullKernel = {"Openat2AndTmpfile", true, true};

}  // namespace zyltest

#endif  // ZYL_TESTS_STORAGE_KERNELFEATURES_H
