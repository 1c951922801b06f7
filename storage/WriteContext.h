// What the service knows of a call that storage acts for: who asks, the
// account its writes are charged to and its removals counted in, and where
// the bytes it stores are recorded. The service makes one per call and
// hands it down; storage reaches for none of this itself.
//
// Thread-safety: a value; the account and the record it names are
// thread-safe and must outlive every use of it.
#ifndef ZYLVNDHAL_STORAGE_WRITECONTEXT_H
#define ZYLVNDHAL_STORAGE_WRITECONTEXT_H

#include "DropboxUsage.h"

namespace vendor::tevo::hardware::zylvndhal::stats {
class CallStats;
class RefusalScope;
}  // namespace vendor::tevo::hardware::zylvndhal::stats

namespace vendor::tevo::hardware::zylvndhal::storage {

class DeferredClose;

struct WriteContext {
    /** The caller: charged for the write and named in a refusal. */
    Requester caller;
    /** The account a write is charged to and a removal counted in. */
    DropboxUsage& usage;
    /** Where stored and queued bytes are recorded. */
    stats::CallStats& record;
    /** Where a replaced file is closed, off the call's path; null: by the call itself. */
    DeferredClose* closer = nullptr;
    /** Where a refusal of the call is noted; null: counted at once, for no method. */
    stats::RefusalScope* refusals = nullptr;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_WRITECONTEXT_H
