// A listing of every entry under a directory with what it holds, to show
// that a refused call left the file system exactly as it was.
#ifndef ZYL_TESTS_STORAGE_TREESNAPSHOT_H
#define ZYL_TESTS_STORAGE_TREESNAPSHOT_H

#include <map>
#include <string>

namespace zyltest {

/**
 * Every entry below dir, links not followed: a file maps to its content, a
 * directory to "<dir>", a link to "-> target", anything else to "<other>".
 */
std::map<std::string, std::string> treeSnapshot(const std::string& dir);

}  // namespace zyltest

#endif  // ZYL_TESTS_STORAGE_TREESNAPSHOT_H
