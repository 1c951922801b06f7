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

/** The suite's name in its messages. */
inline constexpr char kProgram[] = "zylvndhal_conformance";

/** The instances the suite is instantiated over, in the order given or found. */
std::vector<std::string>& instances();

/**
 * The instances whose dropbox the suite could use: the checks that store
 * files are instantiated over these alone.
 */
std::vector<std::string>& dropboxInstances();

/**
 * Every instance whose socket in the socket directory accepts a connection,
 * sorted by name. Sockets of stopped services are left out.
 * @param denials set to a sentence for each socket this process may not open
 */
std::vector<std::string> answeringInstances(std::vector<std::string>* denials);

/**
 * A test name for an instance: its letters and digits, other characters as
 * '_', with the instance's position in instances() added when two names
 * would be equal.
 */
std::string instanceTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace zylconformance

#endif  // ZYL_CONFORMANCE_INSTANCES_H
