// get_build_id when memory for a value cannot be had. The library's
// allocations without exceptions are interposed here, which is why this test
// has a binary of its own.
#include <gtest/gtest.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "BuildIdentityFixture.h"
#include "Files.h"
#include "LogCapture.h"
#include "ServiceLines.h"
#include "vnddata/VendorData.h"

namespace {

// 0: allocations succeed; n: the n-th array allocation from now fails.
std::atomic<int> gFailAllocation{0};

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (gFailAllocation.load() > 0 && gFailAllocation.fetch_sub(1) == 1) return nullptr;
    try {
        return ::operator new[](size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

namespace vnddata = ::vendor::tevo::hardware::zylvndhal::vnddata;
using zyltest::appsLine;
using zyltest::I;
using zyltest::metaLine;
using zyltest::versionFile;

struct AllocCase {
    const char* name;
    std::string file;
    int failingAllocation;
    const char* line;
};

const AllocCase kAllocCases[] = {
        {"apps value", versionFile(appsLine("A") + metaLine("M")), 1, texts::kBuildIdAppsNoMemory},
        {"meta value after the apps value", versionFile(appsLine("A") + metaLine("M")), 2,
         texts::kBuildIdMetaNoMemory},
        {"meta value first", versionFile(metaLine("M") + appsLine("A")), 1,
         texts::kBuildIdMetaNoMemory},
        {"apps value after the meta value", versionFile(metaLine("M") + appsLine("A")), 2,
         texts::kBuildIdAppsNoMemory},
};

// The caller's buffer and length stay as they were; the leak check of the
// sanitizer build sees that a value already held is released.
TEST(BuildIdentityAllocTest, NoMemoryForAValueLeavesTheCallerUntouched) {
    zyltest::LogCapture log;
    for (const AllocCase& c : kAllocCases) {
        zyltest::writeFile(zyltest::kVersionFile, c.file);
        char buf[128];
        std::memset(buf, '#', sizeof(buf));
        int len = -7;
        log.clear();
        gFailAllocation = c.failingAllocation;
        vnddata::readBuildId(buf, &len);
        EXPECT_EQ(gFailAllocation.exchange(0), 0) << c.name << ": the allocation was not made";
        EXPECT_EQ(len, -7) << c.name;
        EXPECT_EQ(std::string(buf, sizeof(buf)), std::string(sizeof(buf), '#')) << c.name;
        EXPECT_EQ(log.serviceLines(), std::vector<zyltest::LogLine>{I(c.line)}) << c.name;
    }
    // Nothing of a failed read lingers: the next one works as ever.
    char buf[128] = {};
    int len = -1;
    vnddata::readBuildId(buf, &len);
    EXPECT_STREQ(buf, "A|M");
}

}  // namespace
