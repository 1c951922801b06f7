// A check made by a child process without some of the privileges a test in
// the sandbox has, to see what the file system's permission bits alone allow.
#ifndef ZYL_TESTS_CAPABILITIES_H
#define ZYL_TESTS_CAPABILITIES_H

#include <functional>
#include <initializer_list>

namespace zyltest {

/**
 * Runs check in a child process whose effective capabilities lack dropped
 * (CAP_DAC_OVERRIDE and the like). @return whether check held there
 */
bool holdsWithoutCapabilities(std::initializer_list<int> dropped,
                              const std::function<bool()>& check);

}  // namespace zyltest

#endif  // ZYL_TESTS_CAPABILITIES_H
