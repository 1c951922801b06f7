/*
 * Counts the lines of a process's maps that name the queue's memfd; an unreadable maps file gives
 * 0.
 */
#include "QueueMappings.h"

#include <fstream>
#include <string>

namespace zyltest {

int queueMappings(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("/memfd:MessageQueue") != std::string::npos) ++count;
    }
    return count;
}

}  // namespace zyltest
