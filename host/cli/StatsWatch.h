// What `stats --watch` draws: the service's figures with the rates since the
// draw before (since the service started, for the first), as top does.
//
// Thread-safety: a pure function.
#ifndef ZYLVNDHAL_CLI_STATSWATCH_H
#define ZYLVNDHAL_CLI_STATSWATCH_H

#include <string>

#include "Outcome.h"

namespace zylvndhal::cli {

/**
 * One frame of the watch.
 * @param now    the service's figures (its stats JSON object) now
 * @param before those of the draw before, or null for the first draw
 * @return the frame's lines
 */
std::string watchFrame(const Json& now, const Json* before);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_STATSWATCH_H
