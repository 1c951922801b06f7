// What a power cut leaves of the calls in a log. Per inode the model keeps
// two states, live and durable: a file's bytes become durable at its fsync
// or fdatasync, a directory's entries at its fsync. A cut keeps only the
// durable states reachable from the root through durable entries.
//
// Not modelled: torn writes inside one call (a write is all or nothing),
// reordering among the bytes one fsync makes durable, a file's mode and
// times (the live ones survive), and a directory's own fsync making its
// entries' inodes durable (it does not: a new file named durably but never
// synced comes back empty).
//
// Thread-safety: not thread-safe.
#ifndef ZYL_FORGETFS_DURABLEMODEL_H
#define ZYL_FORGETFS_DURABLEMODEL_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "CallLog.h"

namespace forgetfs {

class DurableModel {
  public:
    /**
     * Applies one logged call. Calls that change nothing are accepted too.
     * @return false, with why() set, for a call the model cannot place
     */
    bool apply(const LoggedCall& call);

    /** What went wrong in the last failed apply(). */
    const std::string& why() const { return mWhy; }

    /**
     * Writes what a cut now leaves into the empty directory dirFd.
     * @return 0, or the errno value of the step that failed
     */
    int materialize(int dirFd) const;

  private:
    struct Node;
    using NodePtr = std::shared_ptr<Node>;
    using Entries = std::map<std::string, NodePtr>;
    struct Node {
        enum class Kind { kFile, kDirectory, kSymlink, kSpecial } kind = Kind::kFile;
        mode_t mode = 0;
        std::string live;
        std::string durable;
        Entries liveEntries;
        Entries durableEntries;
    };

    bool applyMade(const LoggedCall& call, Node::Kind kind);
    bool applyInitial(const LoggedCall& call);
    bool applyRemoval(const LoggedCall& call);
    bool applyRename(const LoggedCall& call);
    bool applyWrite(const LoggedCall& call);
    bool fail(const std::string& why);
    NodePtr node(const std::string& inode) const;
    NodePtr directory(const std::string& inode) const;
    int materializeDirectory(int rootFd, const std::string& path, const Node& dir,
                             std::map<const Node*, std::string>* made) const;

    NodePtr mRoot;
    // The backing file system's inode numbers; a number freed and given
    // again names the new inode from its creation on.
    std::unordered_map<std::string, NodePtr> mInodes;
    std::string mWhy;
};

}  // namespace forgetfs

#endif  // ZYL_FORGETFS_DURABLEMODEL_H
