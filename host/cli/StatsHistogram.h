// What `stats --histogram METHOD` draws: a method's latencies since the
// service started, one bar per power of two of microseconds.
//
// Thread-safety: a pure function.
#ifndef ZYLVNDHAL_CLI_STATSHISTOGRAM_H
#define ZYLVNDHAL_CLI_STATSHISTOGRAM_H

#include <string>

#include "Outcome.h"

namespace zylvndhal::cli {

/**
 * @param name   the method's name
 * @param method the method's object of the service's stats JSON
 * @return the histogram's lines
 */
std::string histogramText(const std::string& name, const Json& method);

}  // namespace zylvndhal::cli

#endif  // ZYLVNDHAL_CLI_STATSHISTOGRAM_H
