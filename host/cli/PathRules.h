// What the tool tells a person about a dropbox path: the service's own rule
// applied before anything is sent, and the likely slip behind a refusal.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_CLI_PATHRULES_H
#define ZYLVNDHAL_CLI_PATHRULES_H

#include <optional>
#include <string>

namespace zylvndhal::cli {

/**
 * @return why the service would refuse path whatever its files hold, as a
 *         sentence; nothing when the path passes the service's first check
 */
std::optional<std::string> pathRefusal(const std::string& path);

/**
 * What the person most likely meant, for a refusal of path: a path that
 * repeats the dropbox root gets the path below it; otherwise fallback.
 */
std::string pathHint(const std::string& path, const std::string& fallback);

/**
 * The path below the root that a path spelt from the device's root names,
 * e.g. /shared/1503/t for /data/vendor/pomu/shared/1503/t.
 */
std::optional<std::string> withoutDropboxRoot(const std::string& path);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_PATHRULES_H
