/*
 * Explains path mistakes in words. pathRefusal asks the protocol's own pathFault for a verdict and
 * adds a sentence to it, while pathHint uses withoutDropboxRoot to spot a path that repeats the
 * root and suggests the shorter form. Both work on the text alone and never touch a file system.
 */
#include "PathRules.h"

#include <vendor/tevo/hardware/zylvndhal/1.0/VendorDataProtocol.h>

#include "Quote.h"

namespace zylvndhal::cli {
namespace {

namespace protocol = ::vendor::tevo::hardware::zylvndhal::V1_0::protocol;

std::string example() {
    return std::string("paths start with '/' and name entries below ") + protocol::kVendorDataRoot +
           ", e.g. /shared/1503/x.bin";
}

}  // namespace

std::optional<std::string> pathRefusal(const std::string& path) {
    switch (protocol::pathFault(path)) {
        case protocol::PathFault::kNone:
            return std::nullopt;
        case protocol::PathFault::kEmpty:
            return "PATH is empty; " + example();
        case protocol::PathFault::kRelative:
            // The suggestion only puts a slash in front, so shared/x leads to "/shared/x"; it is
            // not checked against the other rules.
            return "PATH " + quote(path) + " does not start with '/'; " + example() +
                   " (did you mean " + quote("/" + path) + "?)";
        case protocol::PathFault::kDotDot:
            return "PATH " + quote(path) + " holds \"..\"; the service refuses every such path";
    }
    return std::nullopt;
}

std::optional<std::string> withoutDropboxRoot(const std::string& path) {
    const std::string root = protocol::kVendorDataRoot;
    // A path shorter than the root compares unequal here, so the substr below starts within the
    // path or at its end.
    if (path.compare(0, root.size(), root) != 0) return std::nullopt;
    const std::string below = path.substr(root.size());
    if (below.empty()) return std::string("/");
    // The root must end at a whole path component: the root followed by "x/t" names a sibling
    // directory and is no match.
    if (below[0] != '/') return std::nullopt;
    return below;
}

std::string pathHint(const std::string& path, const std::string& fallback) {
    const std::optional<std::string> below = withoutDropboxRoot(path);
    if (!below) return fallback;
    return std::string("paths are relative to ") + protocol::kVendorDataRoot + "; did you mean " +
           *below + "?";
}

}  // namespace zylvndhal::cli
