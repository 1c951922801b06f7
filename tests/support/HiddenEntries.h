// Entries as the service leaves them under its hidden names when it is
// killed mid-way, marked as it marks them, for tests of the start-up sweep.
#ifndef ZYLTEST_HIDDENENTRIES_H
#define ZYLTEST_HIDDENENTRIES_H

#include <string>
#include <vector>

namespace zyltest {

/** A killed write's new file at path (a ".zylvndhal-" name), with its mark. */
void plantServiceTemporary(const std::string& path, const std::string& content);

/**
 * A killed removal's moved-up directory inside parent, named by its own
 * inode number and marked, holding one file. @return its path
 */
std::string plantServiceRemoval(const std::string& parent);

/**
 * Waits until the file system's clock has passed the change time of every path: a service
 * started sooner could take what was planted for its own run's entries and keep it.
 * @return false when the clock did not move in a generous while
 */
bool waitUntilPlantedBeforeNow(const std::vector<std::string>& paths);

}  // namespace zyltest

#endif  // ZYLTEST_HIDDENENTRIES_H
