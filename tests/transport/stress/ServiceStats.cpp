/*
 * Measures a process by counting the entries of its /proc fd folder and parsing one line of its
 * /proc status; either figure falls back to -1 on its own.
 */
#include "ServiceStats.h"

#include <dirent.h>

#include <fstream>
#include <memory>
#include <string>

namespace zylstress {
namespace {

long countFds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (dir == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = readdir(dir.get())) {
        // Skips "." and "..", which readdir lists too; descriptors are named by number.
        if (entry->d_name[0] != '.') ++count;
    }
    return count;
}

long rssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace

ProcessCost processCost(pid_t pid) {
    return {countFds(pid), rssKiB(pid)};
}

}  // namespace zylstress
