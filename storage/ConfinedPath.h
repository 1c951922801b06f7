// A caller's path confined to the vendor data root: the part below the root,
// taken once from the client's text and opened relative to the held root
// (DropboxPath.h). Only validate_path turns it back into absolute text.
//
// The value is a view: the text it was made from must outlive it.
//
// Thread-safety: a value.
#ifndef ZYLVNDHAL_STORAGE_CONFINEDPATH_H
#define ZYLVNDHAL_STORAGE_CONFINEDPATH_H

#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include <string>
#include <string_view>

#include "Status.h"

namespace vendor::tevo::hardware::zylvndhal::storage {

/** The vendor data root, with no separator at its end. */
using V1_0::protocol::kVendorDataRoot;

class ConfinedPath {
  public:
    /**
     * A client's path: it must start with a separator and hold no "..".
     * Every stored byte counts, those after a zero byte too.
     */
    static ConfinedPath fromClient(std::string_view path);
    /**
     * A path named from outside the root: the root's own text, then nothing
     * or a separator and the rest. Only the bytes before a zero byte count.
     */
    static ConfinedPath fromAbsolute(const char* path);

    /** Whether the path is confined; when not, status() says why. */
    bool isConfined() const { return mStatus.isOk(); }
    const Status& status() const { return mStatus; }

    /** Below the root: empty for the root, else from a separator on. */
    std::string_view below() const { return mBelow; }
    /** below() as the file system sees it: up to a zero byte. */
    std::string_view seen() const { return mBelow.substr(0, mBelow.find('\0')); }
    /** The root and below(), as validate_path answers. */
    std::string absolute() const;

  private:
    ConfinedPath(std::string_view below, Status status) : mBelow(below), mStatus(status) {}

    std::string_view mBelow;
    Status mStatus;
};

}  // namespace vendor::tevo::hardware::zylvndhal::storage

#endif  // ZYLVNDHAL_STORAGE_CONFINEDPATH_H
