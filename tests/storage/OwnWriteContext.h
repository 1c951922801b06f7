// A write context of a test's own: this process as the caller, an account
// of the dropbox and call figures that no other test shares.
#ifndef ZYLTEST_OWNWRITECONTEXT_H
#define ZYLTEST_OWNWRITECONTEXT_H

#include <unistd.h>

#include "stats/CallStats.h"
#include "storage/DropboxUsage.h"
#include "storage/WriteContext.h"

namespace zyltest {

struct OwnWriteContext {
    ::vendor::tevo::hardware::zylvndhal::storage::DropboxUsage usage;
    ::vendor::tevo::hardware::zylvndhal::stats::CallStats record;

    ::vendor::tevo::hardware::zylvndhal::storage::WriteContext get() {
        return {{getpid(), getuid()}, usage, record};
    }
};

}  // namespace zyltest

#endif  // ZYLTEST_OWNWRITECONTEXT_H
