// The sockets of IZylvndhal's instances in the socket directory: which are
// there, and why this process may not open one. The client tool and the
// conformance suite both find services this way.
//
// Thread-safety: stateless functions.
#ifndef ZYLVNDHAL_CLI_SERVICESOCKETS_H
#define ZYLVNDHAL_CLI_SERVICESOCKETS_H

#include <optional>
#include <string>
#include <vector>

namespace zylvndhal::cli {

/**
 * The instances of IZylvndhal whose sockets are in the socket directory,
 * sorted by name. A socket may be left by a service that ended.
 * @param error set when the directory cannot be read
 */
std::vector<std::string> registeredInstances(std::string* error);

/**
 * Why this process may not open the socket of instance: the socket, the uid
 * and gid that it lets in, and what to do.
 * @param program the program a person would run again, for the advice
 * @return the sentence; nothing when the socket may be opened or is not there
 */
std::optional<std::string> socketDenial(const std::string& instance, const std::string& program);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_SERVICESOCKETS_H
