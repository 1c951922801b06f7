/*
 * Walks a directory recursively and records each entry's path with a text for what it holds, so
 * that two such maps can be compared.
 */
#include "TreeSnapshot.h"

#include <filesystem>

#include "Files.h"

namespace zyltest {

std::map<std::string, std::string> treeSnapshot(const std::string& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().string();
        // Tested first, because is_directory and is_regular_file follow links and would take a
        // link for its target.
        if (entry.is_symlink()) {
            entries[path] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            entries[path] = "<dir>";
        } else if (entry.is_regular_file()) {
            entries[path] = readFile(path).value_or("<unreadable>");
        } else {
            entries[path] = "<other>";
        }
    }
    return entries;
}

}  // namespace zyltest
