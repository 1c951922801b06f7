/*
 * Leaves on disk what a killed service would: a marked temporary file, or a marked directory under
 * a hidden name. Both carry the same extended attribute, and its value differs by kind. A test
 * plants its entries first, then waits for the clock to pass their change times before starting
 * the service.
 */
#include "HiddenEntries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "Files.h"
#include "Patience.h"

namespace zyltest {

namespace {

constexpr char kMarkName[] = "user.zylvndhal";

}  // namespace

void plantServiceTemporary(const std::string& path, const std::string& content) {
    writeFile(path, content);
    // For uid 1000 the mark reads "1000 0".
    const std::string mark = std::to_string(getuid()) + " 0";
    EXPECT_EQ(setxattr(path.c_str(), kMarkName, mark.data(), mark.size(), 0), 0) << path;
}

std::string plantServiceRemoval(const std::string& parent) {
    const std::string made = parent + "/being-removed";
    makeDirs(made + "/inside");
    writeFile(made + "/inside/file", "moved up");
    struct stat st = {};
    EXPECT_EQ(stat(made.c_str(), &st), 0);
    // A rename keeps the inode number, so the one read under the old name still matches
    // afterwards.
    const std::string hidden = parent + "/.zylvndhal-rm-" + std::to_string(st.st_ino);
    EXPECT_EQ(setxattr(made.c_str(), kMarkName, "rm", 2, 0), 0);
    EXPECT_EQ(std::rename(made.c_str(), hidden.c_str()), 0);
    return hidden;
}

bool waitUntilPlantedBeforeNow(const std::vector<std::string>& paths) {
    timespec newest = {};
    for (const std::string& path : paths) {
        struct stat st = {};
        if (lstat(path.c_str(), &st) != 0) return false;
        // Keeps the latest change time, seconds first, then nanoseconds; with no paths it stays
        // zero and the wait ends at once.
        if (st.st_ctim.tv_sec > newest.tv_sec ||
            (st.st_ctim.tv_sec == newest.tv_sec && st.st_ctim.tv_nsec > newest.tv_nsec)) {
            newest = st.st_ctim;
        }
    }
    // File times come from the coarse clock, as the service's start time does.
    return eventually([newest] {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > newest.tv_sec ||
               (now.tv_sec == newest.tv_sec && now.tv_nsec > newest.tv_nsec);
    });
}

}  // namespace zyltest
