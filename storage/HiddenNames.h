// The hidden names the service gives entries of its own inside the dropbox:
// a new file before it takes its target's name, and a directory moved up
// during a removal. Only these exact shapes are the service's; a client's
// entry that merely starts alike is never taken for one. A client's path may
// not name them (reservedNameIn), so that what stands under them is the
// service's.
//
// Thread-safety: stateless.
#ifndef ZYLVNDHAL_STORAGE_HIDDENNAMES_H
#define ZYLVNDHAL_STORAGE_HIDDENNAMES_H

#include <cstddef>
#include <string_view>

namespace vendor::tevo::hardware::zylvndhal::storage {

/** A new file's temporary name: this prefix and kTemporaryDigits lowercase hex digits. */
inline constexpr char kTemporaryPrefix[] = ".zylvndhal-";
inline constexpr size_t kTemporaryDigits = 16;
/** A directory moved up by a removal: this prefix and its inode number in decimal. */
inline constexpr char kRemovalPrefix[] = ".zylvndhal-rm-";

enum class HiddenName {
    kNone,
    /** A regular file of that name is a new file a write never committed. */
    kTemporary,
    /** A directory of that name is a subtree a removal never finished. */
    kRemoval,
};

/** Which of the service's hidden names name is, if any. */
HiddenName classifyHiddenName(std::string_view name);

/**
 * The first name of a path (as the file system sees it: up to a zero byte)
 * that is one of the service's hidden names; empty when there is none.
 */
std::string_view reservedNameIn(std::string_view path);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_HIDDENNAMES_H
