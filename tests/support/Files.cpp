/*
 * Wraps file streams and POSIX calls as test helpers; those that create something report failure
 * through gtest, while the queries return it as a value.
 */
#include "Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zyltest {

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    // An empty file yields an empty string, which stays distinct from nullopt.
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& path) {
    struct stat st = {};
    return lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st = {};
    // lstat does not follow a final link, so a link to a directory gives false.
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void makeDirs(const std::string& path) {
    // Starts at 1 to skip the root slash. "/a/b" makes "/a" first; then find returns npos, substr
    // yields the whole path, and the loop ends after making it.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0770) != 0 && errno != EEXIST) {
            FAIL() << "mkdir " << prefix << ": " << std::strerror(errno);
        }
        if (slash == std::string::npos) return;
    }
}

void makeLink(const std::string& target, const std::string& path) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0)
            << "symlink " << path << ": " << std::strerror(errno);
}

}  // namespace zyltest
