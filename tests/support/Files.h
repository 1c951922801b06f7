// Small file-system helpers for tests that run inside the device sandbox.
#ifndef ZYL_TESTS_FILES_H
#define ZYL_TESTS_FILES_H

#include <optional>
#include <string>

namespace zyltest {

/** Where the vendor dropbox lives inside the sandbox. */
inline constexpr char kRoot[] = "/data/vendor/pomu";

/** Writes content to path, replacing it; fails the test on error. */
void writeFile(const std::string& path, const std::string& content);
/** The whole content of path, or nothing when it cannot be read. */
std::optional<std::string> readFile(const std::string& path);
/** lstat: the path exists as any kind of entry, links included. */
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
/** Makes path and its missing parents as directories; fails the test on error. */
void makeDirs(const std::string& path);
/** Makes a symbolic link at path pointing at target; fails the test on error. */
void makeLink(const std::string& target, const std::string& path);

}  // namespace zyltest

#endif  // ZYL_TESTS_FILES_H
