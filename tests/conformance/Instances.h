// The instances of IZylvndhal that the conformance suite runs against: the
// ones named on its command line, or every one that answers in the socket
// directory.
//
// Thread-compatible: main() fills the list before the tests are registered;
// the tests only read it.
#ifndef ZYL_CONFORMANCE_INSTANCES_H
#define ZYL_CONFORMANCE_INSTANCES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zylconformance {

/** The instances the suite is instantiated over, in the order given or found. */
std::vector<std::string>& instances();

/**
 * Every instance whose socket in the socket directory accepts a connection,
 * sorted by name. Sockets of stopped services and names the transport
 * refuses are left out.
 */
std::vector<std::string> answeringInstances();

/**
 * A test name for an instance: its letters and digits, other characters as
 * '_', with the instance's position added when two names would be equal.
 */
std::string instanceTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace zylconformance

#endif  // ZYL_CONFORMANCE_INSTANCES_H
