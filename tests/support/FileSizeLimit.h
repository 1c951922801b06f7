// Limits the size of files this process may write while it lives; writes
// beyond it fail with EFBIG instead of raising SIGXFSZ.
#ifndef ZYLVNDHAL_TESTS_SUPPORT_FILESIZELIMIT_H
#define ZYLVNDHAL_TESTS_SUPPORT_FILESIZELIMIT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace zyltest {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mPrevious);
        mPreviousHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {bytes, mPrevious.rlim_max};
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mPrevious);
        signal(SIGXFSZ, mPreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct rlimit mPrevious = {};
    sighandler_t mPreviousHandler = SIG_DFL;
};

}  // namespace zyltest

#endif  // ZYLVNDHAL_TESTS_SUPPORT_FILESIZELIMIT_H
