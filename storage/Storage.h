// The vendor dropbox as the service's methods use it: directories, and
// whole-file writes of data and property files. Each operation logs and answers as the method
// of the same name, and is told its call's context: the caller it charges,
// the account it keeps and where it records what it stored.
//
// Thread-safety: safe on any number of threads as far as the file system
// goes, but a write's admission and its commit are two steps of the
// account (DropboxUsage.h): the caller serialises its writers and removals
// (the service's lock), which also keeps one path from being written by two
// calls at once.
#ifndef ZYLVNDHAL_STORAGE_STORAGE_H
#define ZYLVNDHAL_STORAGE_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ConfinedPath.h"
#include "DropboxUsage.h"
#include "Status.h"
#include "WriteContext.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

/**
 * Removes the tree at a confined path; a path that names no directory is
 * left alone. The root and a directory named by a last "." are emptied only.
 * The regular files removed leave account.
 * @return ok, or the failure (EMFILE, ENFILE, ENOMEM) that cut the removal
 *         short: the service's own limits
 */
Status removeTree(DropboxUsage& account, const ConfinedPath& path);
/** The same for a path named from outside the root; one outside it is left alone. */
Status removeTree(DropboxUsage& account, const char* absolutePath);

/**
 * Refuses a caller's path that names one of the service's hidden names
 * (HiddenNames.h) anywhere: logs it and notes the refusal of uid's call.
 * @return true when refused
 */
bool refuseReservedName(const WriteContext& context, std::string_view callerPath);

/** update_vendor_dropbox: makes or removes the directory at a caller's path. @return 0 or -1 */
int32_t updateDirectory(const WriteContext& context, std::string_view callerPath, bool create);

/**
 * write_data_to_vendor_dropbox: replaces the file at a caller's path by
 * length bytes of data (size of them given), as a whole file.
 */
bool writeData(const WriteContext& context, std::string_view callerPath, const uint8_t* data,
               size_t size, uint32_t length);

/** update_property: replaces the file at a caller's path by one digit. @return 0 or -1 */
int32_t updateProperty(const WriteContext& context, std::string_view callerPath, int32_t prop);

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_STORAGE_H
