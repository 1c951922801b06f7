/*
 * Replays a log into a graph of inodes and writes out the part that would outlast a cut. apply
 * checks a call's field count and hands it to a helper, which changes live state; the sync calls
 * then copy live to durable. Names are entries in a directory's node, while mInodes finds a node
 * by its logged number, so a parent must be introduced before anything inside it. materialize
 * walks the durable entries from mRoot and alters nothing in the model, so it can be called
 * between any two calls.
 */
#include "DurableModel.h"

#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace forgetfs {

namespace {

// Accepts a number only if it fills the whole text. strtoull reports overflow through errno, which
// it does not clear on success, hence the reset first. Modes are read with base 8, so "755" gives
// 493.
bool parseNumber(const std::string& text, uint64_t* value, int base = 10) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtoull(text.c_str(), &end, base);
    return errno == 0 && end != text.c_str() && *end == '\0';
}

// Returns 0 or an errno value. A short write continues where it stopped, and a write that reports
// zero bytes counts as EIO so that the loop cannot spin.
int writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The number of fields each call that changes something carries.
size_t fieldsOf(const std::string& call) {
    // This table also decides which calls matter: a name not listed yields 0, and apply then
    // accepts the call and ignores it. A new call that changes something needs an entry here as
    // well as a branch in apply.
    static const std::map<std::string, size_t> kFields = {
            {"init-root", 1}, {"init-dir", 4}, {"init-file", 5}, {"init-symlink", 4}, {"create", 4},
            {"mknod", 4},     {"mkdir", 4},    {"symlink", 4},   {"link", 3},         {"unlink", 2},
            {"rmdir", 2},     {"rename", 5},   {"write", 3},     {"truncate", 2},     {"fsync", 1},
            {"fdatasync", 1}, {"fsyncdir", 1}, {"chmod", 2},
    };
    const auto found = kFields.find(call);
    return found == kFields.end() ? 0 : found->second;
}

}  // namespace

// Returns false so that a caller can record the reason and leave in one statement.
bool DurableModel::fail(const std::string& why) {
    mWhy = why;
    return false;
}

DurableModel::NodePtr DurableModel::node(const std::string& inode) const {
    const auto found = mInodes.find(inode);
    return found == mInodes.end() ? nullptr : found->second;
}

// Null both for an unknown number and for an inode of another kind, so one check by the caller
// covers both.
DurableModel::NodePtr DurableModel::directory(const std::string& inode) const {
    NodePtr dir = node(inode);
    return dir != nullptr && dir->kind == Node::Kind::kDirectory ? dir : nullptr;
}

bool DurableModel::apply(const LoggedCall& call) {
    const size_t fields = fieldsOf(call.call);
    if (fields == 0) return true;  // a call that changes nothing
    // The helpers index the fields without checking bounds; this comparison is what allows it.
    if (call.fields.size() != fields) return fail("wrong field count for " + call.call);
    const std::string& c = call.call;
    if (c.rfind("init-", 0) == 0) return applyInitial(call);
    if (c == "create") return applyMade(call, Node::Kind::kFile);
    if (c == "mknod") return applyMade(call, Node::Kind::kSpecial);
    if (c == "mkdir") return applyMade(call, Node::Kind::kDirectory);
    if (c == "symlink") return applyMade(call, Node::Kind::kSymlink);
    if (c == "unlink" || c == "rmdir") return applyRemoval(call);
    if (c == "rename") return applyRename(call);
    if (c == "write" || c == "truncate") return applyWrite(call);
    if (c == "link") {
        NodePtr target = node(call.fields[0]);
        NodePtr dir = directory(call.fields[1]);
        std::string name;
        if (target == nullptr || dir == nullptr || !decode(call.fields[2], &name))
            return fail("link of an unknown inode");
        // A second name for the same node. Later writes and syncs through either name reach both,
        // because they act on the shared node.
        dir->liveEntries[name] = target;
        return true;
    }
    NodePtr target = node(call.fields[0]);
    if (target == nullptr) return fail(c + " of an unknown inode " + call.fields[0]);
    if (c == "fsync" || c == "fdatasync") {
        // A directory's fsync may arrive as a file's: it makes its entries durable.
        target->durable = target->live;
        if (target->kind == Node::Kind::kDirectory) target->durableEntries = target->liveEntries;
    } else if (c == "fsyncdir") {
        target->durableEntries = target->liveEntries;
    } else if (c == "chmod") {
        uint64_t mode = 0;
        if (!parseNumber(call.fields[1], &mode, 8)) return fail("bad mode");
        target->mode = static_cast<mode_t>(mode);
    }
    return true;
}

// Runs the ordinary creation step and then copies live to durable for the new node and its parent,
// as no sync will follow for what was there at mount.
bool DurableModel::applyInitial(const LoggedCall& call) {
    const auto& f = call.fields;
    if (call.call == "init-root") {
        // The root has no parent and no name. It must be the first line, since the other lines
        // look up their parent in mInodes.
        mRoot = std::make_shared<Node>();
        mRoot->kind = Node::Kind::kDirectory;
        mInodes[f[0]] = mRoot;
        return true;
    }
    if (!applyMade(call, call.call == "init-dir"       ? Node::Kind::kDirectory
                         : call.call == "init-symlink" ? Node::Kind::kSymlink
                                                       : Node::Kind::kFile)) {
        return false;
    }
    // What stood there at mount is durable, entry and content.
    NodePtr made = node(f[2]);
    NodePtr dir = directory(f[0]);
    if (call.call == "init-file" && !decode(f[4], &made->live)) return fail("bad data");
    // For a symlink, live already holds the target from applyMade; for a directory, both strings
    // are empty.
    made->durable = made->live;
    dir->durableEntries = dir->liveEntries;
    return true;
}

// create, mknod, mkdir, symlink and the init- calls: PINO NAME INO MODE|TARGET
bool DurableModel::applyMade(const LoggedCall& call, Node::Kind kind) {
    const auto& f = call.fields;
    NodePtr dir = directory(f[0]);
    std::string name;
    if (dir == nullptr) return fail(call.call + " in an unknown directory " + f[0]);
    if (!decode(f[1], &name)) return fail("bad name");
    NodePtr made;
    // The same inode met again at mount is a hard link.
    if (call.call == "init-file" && node(f[2]) != nullptr) {
        made = node(f[2]);
    } else {
        // A new node is made even when the number is already known. The old one lives on through
        // any durable entry that points to it, so a file that was unlinked without a sync still
        // comes back with its own bytes after its number has been reused.
        made = std::make_shared<Node>();
        made->kind = kind;
        if (kind == Node::Kind::kSymlink) {
            if (!decode(f[3], &made->live)) return fail("bad link target");
            made->durable = made->live;  // a link's target is written with it
        } else {
            uint64_t mode = 0;
            if (!parseNumber(f[3], &mode, 8)) return fail("bad mode");
            made->mode = static_cast<mode_t>(mode);
        }
        mInodes[f[2]] = made;
    }
    // Only the live entry is set. The name outlasts a cut once the parent directory is synced.
    dir->liveEntries[name] = made;
    return true;
}

// unlink and rmdir: PINO NAME
bool DurableModel::applyRemoval(const LoggedCall& call) {
    NodePtr dir = directory(call.fields[0]);
    std::string name;
    if (dir == nullptr || !decode(call.fields[1], &name))
        return fail(call.call + " in an unknown directory");
    // The durable entry stays until the directory is synced. The node also stays in mInodes, so
    // writes through a descriptor still open on the removed file are accepted.
    dir->liveEntries.erase(name);
    return true;
}

// rename: PINO NAME P2INO NAME2 FLAGS
bool DurableModel::applyRename(const LoggedCall& call) {
    const auto& f = call.fields;
    NodePtr from = directory(f[0]);
    NodePtr to = directory(f[2]);
    std::string name, newName;
    uint64_t flags = 0;
    if (from == nullptr || to == nullptr || !decode(f[1], &name) || !decode(f[3], &newName) ||
        !parseNumber(f[4], &flags)) {
        return fail("rename in an unknown directory");
    }
    const auto moved = from->liveEntries.find(name);
    if (moved == from->liveEntries.end()) return fail("rename of an unknown name " + name);
    // Held in its own pointer because erasing the entry below ends the life of moved.
    NodePtr node = moved->second;
    // Both names stay and trade nodes, so neither entry is erased.
    if ((flags & RENAME_EXCHANGE) != 0) {
        const auto other = to->liveEntries.find(newName);
        if (other == to->liveEntries.end()) return fail("exchange with an unknown name");
        NodePtr otherNode = other->second;
        from->liveEntries[name] = otherNode;
        to->liveEntries[newName] = node;
        return true;
    }
    // Erasing comes before inserting: when both names are the same entry, the opposite order would
    // lose the file. A file that stood at newName loses its live entry here but keeps its durable
    // one until the directory is synced.
    from->liveEntries.erase(moved);
    to->liveEntries[newName] = node;
    return true;
}

// write: INO OFFSET DATA; truncate: INO SIZE
bool DurableModel::applyWrite(const LoggedCall& call) {
    NodePtr file = node(call.fields[0]);
    if (file == nullptr) return fail(call.call + " of an unknown inode " + call.fields[0]);
    uint64_t at = 0;
    if (!parseNumber(call.fields[1], &at)) return fail("bad offset");
    if (call.call == "truncate") {
        // Growing fills with zero bytes, as a file's hole reads.
        file->live.resize(at);
        return true;
    }
    std::string data;
    if (!decode(call.fields[2], &data)) return fail("bad data");
    // Writing "ab" at offset 5 of a 3-byte file first grows it to 7, with bytes 3 and 4 zero. The
    // replace then overlays exactly as many bytes as it removes, so "X" at offset 1 turns "old"
    // into "oXd".
    if (file->live.size() < at + data.size()) file->live.resize(at + data.size());
    file->live.replace(at, data.size(), data);
    return true;
}

int DurableModel::materialize(int dirFd) const {
    if (mRoot == nullptr) return EINVAL;
    // Keyed by node, not by name, so that a second name of the same file is recognised and becomes
    // a hard link instead of a copy.
    std::map<const Node*, std::string> made;
    return materializeDirectory(dirFd, ".", *mRoot, &made);
}

// Paths stay relative to rootFd at every depth, such as "./d/old", so linkat can reach an earlier
// name wherever in the tree it was written. Entries come in name order, which decides which of
// several hard links is created first.
int DurableModel::materializeDirectory(int rootFd, const std::string& path, const Node& dir,
                                       std::map<const Node*, std::string>* made) const {
    for (const auto& [name, child] : dir.durableEntries) {
        const std::string childPath = path + "/" + name;
        const auto earlier = made->find(child.get());
        if (earlier != made->end()) {
            // A directory named durably in two places (a rename whose two
            // directories were synced apart) appears once.
            if (child->kind == Node::Kind::kDirectory) continue;
            if (linkat(rootFd, earlier->second.c_str(), rootFd, childPath.c_str(), 0) != 0)
                return errno;
            continue;
        }
        (*made)[child.get()] = childPath;
        switch (child->kind) {
            case Node::Kind::kDirectory: {
                // The umask can narrow what mkdirat is given, so the mode is set in a second step.
                if (mkdirat(rootFd, childPath.c_str(), 0700) != 0 ||
                    fchmodat(rootFd, childPath.c_str(), child->mode & 07777, 0) != 0) {
                    return errno;
                }
                const int error = materializeDirectory(rootFd, childPath, *child, made);
                if (error != 0) return error;
                break;
            }
            case Node::Kind::kSymlink:
                if (symlinkat(child->durable.c_str(), rootFd, childPath.c_str()) != 0) return errno;
                break;
            case Node::Kind::kSpecial:
                // The mode includes the file type, which mknodat needs. The log carries no device
                // number, so 0 is passed.
                if (mknodat(rootFd, childPath.c_str(), child->mode, 0) != 0) return errno;
                break;
            case Node::Kind::kFile: {
                android::base::unique_fd fd(openat(rootFd, childPath.c_str(),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                                   child->mode & 07777));
                if (!fd.ok()) return errno;
                // durable is empty for a file whose bytes were never synced, which leaves an empty
                // file under a durable name.
                const int error = writeAll(fd.get(), child->durable);
                if (error != 0) return error;
                // The umask must not narrow what the file had.
                if (fchmod(fd.get(), child->mode & 07777) != 0) return errno;
                break;
            }
        }
    }
    return 0;
}

}  // namespace forgetfs
