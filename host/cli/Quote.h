// Renders texts that came from a user or the service for a terminal: in double
// quotes, with quotes, backslashes and every byte that is not printable ASCII
// escaped, so embedded zero bytes and control characters stay visible.
//
// Thread-safety: stateless.
#ifndef ZYLVNDHAL_CLI_QUOTE_H
#define ZYLVNDHAL_CLI_QUOTE_H

#include <string>
#include <string_view>

namespace zylvndhal::cli {

/**
 * @param text any bytes
 * @return text in double quotes, escaped as a C string literal would be
 */
std::string quote(std::string_view text);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_QUOTE_H
