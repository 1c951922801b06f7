// Pushes from this tool to one instance take turns: each holds an advisory
// lock on a file beside the instance's socket from its configure() to the
// end of its request_read(), so no push replaces another's queue midway.
//
// The file is "<socket dir>/.<socket name>.push": the leading '.' keeps it
// apart from every name the transport gives a socket, its lock or its
// replacement, whatever the instance is called.
//
// Thread-safety: one object per push; the lock is released when it goes.
#ifndef ZYLVNDHAL_CLI_PUSHTURN_H
#define ZYLVNDHAL_CLI_PUSHTURN_H

#include <android-base/unique_fd.h>

#include <functional>
#include <string>

namespace zylvndhal::cli {

class PushTurn {
  public:
    enum class Result {
        /** The turn is held. */
        kTaken,
        /** No lock could be had (e.g. a socket directory this user may not write). */
        kUnlocked,
    };

    PushTurn() = default;
    PushTurn(const PushTurn&) = delete;
    PushTurn& operator=(const PushTurn&) = delete;

    /** The lock file of the instance whose socket is socketPath. */
    static std::string lockPath(const std::string& socketPath);

    /**
     * Takes the turn, waiting as long as another push holds it.
     * @param onWait told once, before waiting, that another push holds it
     * @param why    set to the reason when kUnlocked is returned
     */
    Result take(const std::string& socketPath, const std::function<void()>& onWait,
                std::string* why);

  private:
    android::base::unique_fd mLock;
};

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_PUSHTURN_H
