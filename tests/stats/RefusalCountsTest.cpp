// The refusals' uid table keeps its fixed number of slots however many uids
// are refused: the uids refused most lately keep their rows and their
// latest texts, the others' counts go to one row, and no count is lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>

#include "stats/RefusalCounts.h"

namespace {

using ::vendor::tevo::hardware::zylvndhal::stats::Method;
using ::vendor::tevo::hardware::zylvndhal::stats::RefusalCounts;
using ::vendor::tevo::hardware::zylvndhal::stats::RefusalFigures;
using ::vendor::tevo::hardware::zylvndhal::stats::RefusalReason;
using ::vendor::tevo::hardware::zylvndhal::stats::UidRefusals;

constexpr size_t kQuota = static_cast<size_t>(RefusalReason::kQuota);
constexpr size_t kShare = static_cast<size_t>(RefusalReason::kShare);

uint64_t refusalsOf(const UidRefusals& row) {
    return std::accumulate(row.byReason.begin(), row.byReason.end(), uint64_t{0});
}

const UidRefusals* rowOf(const RefusalFigures& figures, int64_t uid) {
    for (const UidRefusals& row : figures.byUid) {
        if (row.uid == uid) return &row;
    }
    return nullptr;
}

TEST(RefusalCountsTest, MoreUidsThanSlotsKeepTheNewestAndEveryCount) {
    RefusalCounts counts;
    constexpr uid_t kFirst = 10000;
    constexpr uid_t kUids = 3 * RefusalCounts::kUidSlots;
    for (uid_t uid = kFirst; uid < kFirst + kUids; ++uid) {
        counts.record(Method::kWriteDataToVendorDropbox, uid, RefusalReason::kQuota,
                      "quota " + std::to_string(uid));
    }
    // The first uid again, this time for its share: it comes back as the newest.
    counts.record(Method::kWriteDataToVendorDropbox, kFirst, RefusalReason::kShare, "share");

    const RefusalFigures figures = counts.figures();
    ASSERT_EQ(figures.byUid.size(), RefusalCounts::kUidSlots + 1);
    EXPECT_EQ(figures.byUid.back().uid, -1);
    EXPECT_EQ(figures.latest.size(), RefusalCounts::kUidSlots);
    EXPECT_EQ(figures.latest.front().uid, kFirst);
    EXPECT_EQ(figures.latest.front().text, "share");
    // The uids refused most lately have rows of their own; the earliest went to the others.
    for (uid_t uid = kFirst + kUids - (RefusalCounts::kUidSlots - 1); uid < kFirst + kUids; ++uid) {
        const UidRefusals* row = rowOf(figures, uid);
        ASSERT_NE(row, nullptr) << uid;
        EXPECT_EQ(row->byReason[kQuota], 1u) << uid;
    }
    EXPECT_EQ(rowOf(figures, kFirst + 1), nullptr);
    const UidRefusals* first = rowOf(figures, kFirst);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->byReason[kShare], 1u);
    // Nothing is lost: the rows add up to the totals, and by reason.
    uint64_t rows = 0;
    for (const UidRefusals& row : figures.byUid) rows += refusalsOf(row);
    EXPECT_EQ(rows, kUids + 1);
    EXPECT_EQ(figures.byReason[kQuota], kUids);
    EXPECT_EQ(figures.byReason[kShare], 1u);
    EXPECT_EQ(figures.total(), kUids + 1);
}

}  // namespace
