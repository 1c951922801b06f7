// The service process's campaign operator: what it keeps and the status
// texts it answers, its entry points, and status queries beside operations.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CampaignEntryPoints.h"
#include "CampaignOperator.h"
#include "LogCapture.h"

namespace {

using ::vendor::tevo::hardware::zylvndhal::host::bindCampaignEntryPoints;
using ::vendor::tevo::hardware::zylvndhal::host::CampaignEntryPoints;
using ::vendor::tevo::hardware::zylvndhal::host::CampaignOperator;
using ::vendor::tevo::hardware::zylvndhal::host::kMaxCampaigns;
using ::vendor::tevo::hardware::zylvndhal::host::kMaxModules;
using ::vendor::tevo::hardware::zylvndhal::host::kMaxSerialBytes;
using ::vendor::tevo::hardware::zylvndhal::host::kMaxStatusLength;
using ::vendor::tevo::hardware::zylvndhal::host::kOpStart;
using ::vendor::tevo::hardware::zylvndhal::host::kOpStop;
using zyltest::LogCapture;
using zyltest::LogLine;
using Names = std::vector<std::string>;

using zyltest::kServiceTag;

// One call of an entry point.
struct Command {
    // Decides which of the fields below applyTo reads; the others hold fillers.
    enum Kind { kCampaign, kModule } kind;
    uint32_t op;
    std::string licenseSN;  // campaign only
    Names collectors;       // campaign only
    uint32_t moduleId;      // module only

    // Hands op on unchecked, so a case can also send an operation number the operator does not
    // know.
    void applyTo(CampaignOperator& campaignOperator) const {
        if (kind == kCampaign) {
            campaignOperator.operateCampaign(op, licenseSN, collectors);
        } else {
            campaignOperator.operateModule(op, moduleId);
        }
    }
};

// The collectors may be left out, as a stop does not use them.
Command campaign(uint32_t op, std::string licenseSN, Names collectors = {}) {
    return {Command::kCampaign, op, std::move(licenseSN), std::move(collectors), 0};
}
Command module(uint32_t op, uint32_t moduleId) {
    return {Command::kModule, op, "", {}, moduleId};
}

// The commands run in order on a fresh operator; then the status of moduleId, which need not be a
// module they touched, must equal status exactly.
struct StatusCase {
    const char* name;
    std::vector<Command> commands;
    uint32_t moduleId;
    std::string status;
};

// gtest finds this by argument type and prints the name instead of the object's bytes.
void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

class StatusTextTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, AnswersWhatTheCommandsLeft) {
    CampaignOperator campaignOperator;
    for (const Command& command : GetParam().commands) command.applyTo(campaignOperator);
    EXPECT_EQ(campaignOperator.status(GetParam().moduleId), GetParam().status);
}

// The texts are compared whole, so they fix the wording too: "1 campaign" against "2 campaigns",
// serials sorted whatever the start order, empty names in quotes. A newline shows as \x0a and a
// backslash as \x5c, so an escape in the text cannot be mistaken for a name that contains a
// backslash. The serial with a NUL is built with its length, as a plain literal would end at the
// NUL.
const StatusCase kStatusCases[] = {
        {"Fresh", {}, 3, "module 3: never started; no campaign running"},
        {"ModuleStarted", {module(kOpStart, 3)}, 3, "module 3: started; no campaign running"},
        {"OtherModuleUntouched",
         {module(kOpStart, 3)},
         4,
         "module 4: never started; no campaign running"},
        {"ModuleStopped",
         {module(kOpStart, 3), module(kOpStop, 3)},
         3,
         "module 3: stopped; no campaign running"},
        {"ModuleStoppedWithoutStart",
         {module(kOpStop, 7)},
         7,
         "module 7: stopped; no campaign running"},
        {"LargestModuleNumber",
         {module(kOpStart, 2147483647)},
         2147483647,
         "module 2147483647: started; no campaign running"},
        {"OneCampaign",
         {campaign(kOpStart, "SN1", {"a", "b"})},
         0,
         "module 0: never started; 1 campaign running: SN1 (collectors: a, b)"},
        {"CampaignsInSerialOrder",
         {campaign(kOpStart, "SN2", {"x"}), campaign(kOpStart, "SN1", {"a"}), module(kOpStart, 1)},
         1,
         "module 1: started; 2 campaigns running: SN1 (collectors: a), SN2 (collectors: x)"},
        {"RestartReplacesCollectors",
         {campaign(kOpStart, "SN1", {"a", "b"}), campaign(kOpStart, "SN1", {"c"})},
         0,
         "module 0: never started; 1 campaign running: SN1 (collectors: c)"},
        {"StopEndsOnlyThatCampaign",
         {campaign(kOpStart, "SN1", {"a"}), campaign(kOpStart, "SN2", {"b"}),
          campaign(kOpStop, "SN1", {"ignored"})},
         0,
         "module 0: never started; 1 campaign running: SN2 (collectors: b)"},
        {"StopOfUnknownCampaignChangesNothing",
         {campaign(kOpStart, "SN1", {"a"}), campaign(kOpStop, "SN9")},
         0,
         "module 0: never started; 1 campaign running: SN1 (collectors: a)"},
        {"EmptyNamesShowQuoted",
         {campaign(kOpStart, "", {"", "x", ""})},
         0,
         "module 0: never started; 1 campaign running: \"\" (collectors: \"\", x, \"\")"},
        {"NoCollectors",
         {campaign(kOpStart, "SN1", {})},
         0,
         "module 0: never started; 1 campaign running: SN1 (no collectors)"},
        {"ControlBytesEscaped",
         {campaign(kOpStart, std::string("S\0N", 3), {"a\nb", "c\\d"})},
         0,
         "module 0: never started; 1 campaign running: S\\x00N (collectors: a\\x0ab, c\\x5cd)"},
        {"UnknownOperationsIgnored",
         {campaign(2, "SN1", {"a"}), module(2, 3)},
         3,
         "module 3: never started; no campaign running"},
};

// The case name becomes part of the test name, so it has to be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Commands, StatusTextTest, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<StatusCase>& info) {
                             return std::string(info.param.name);
                         });

// Follows one operator through starts and stops and checks the stored state through its queries as
// well as through the summary text.
TEST(CampaignOperatorTest, KeepsCampaignsAndModuleStates) {
    CampaignOperator campaignOperator;
    EXPECT_EQ(campaignOperator.summary(),
              "campaigns running: 0\nmodules started: none\nmodules stopped: none\n");
    campaignOperator.operateCampaign(kOpStart, "SN1", {"a", "", "b"});
    campaignOperator.operateModule(kOpStart, 5);
    // The empty name comes back as it was given; the quotes appear only in texts made for reading.
    EXPECT_EQ(campaignOperator.collectorsOf("SN1"), (Names{"a", "", "b"}));
    // nullopt means the campaign does not run, which differs from a running campaign with an empty
    // list.
    EXPECT_EQ(campaignOperator.collectorsOf("SN2"), std::nullopt);
    EXPECT_EQ(campaignOperator.runningCampaigns(), 1u);
    EXPECT_EQ(campaignOperator.moduleState(5), CampaignOperator::ModuleState::kStarted);
    EXPECT_EQ(campaignOperator.moduleState(6), CampaignOperator::ModuleState::kNeverStarted);
    campaignOperator.operateCampaign(kOpStart, "SN0", {});
    // Module 2 was never started, yet the stop is kept and the summary lists it as stopped.
    campaignOperator.operateModule(kOpStop, 2);
    // SN0 comes first although it was started after SN1.
    EXPECT_EQ(campaignOperator.summary(),
              "campaigns running: 2\n  SN0: no collectors\n  SN1: collectors a, \"\", b\n"
              "modules started: 5\nmodules stopped: 2\n");
    campaignOperator.operateCampaign(kOpStop, "SN0", {});

    campaignOperator.operateCampaign(kOpStop, "SN1", {});
    campaignOperator.operateModule(kOpStop, 5);
    EXPECT_EQ(campaignOperator.collectorsOf("SN1"), std::nullopt);
    // A stopped module is remembered as stopped and does not fall back to never started.
    EXPECT_EQ(campaignOperator.moduleState(5), CampaignOperator::ModuleState::kStopped);
}

// Looks for what a cut in the middle of a character leaves behind: a sequence longer than the
// bytes that remain, or a lead byte without its continuation bytes.
bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the length: 0xc3 >> 5 is 0x6, so 2 bytes; 0xe2 >> 4
        // is 0xe, so 3 bytes.
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xe ? 3 : 4;
        // A text ending in e2 82 stops here: the lead byte asks for 3 bytes and 2 are left.
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            // Continuation bytes have 10 as their top bits, so 0xa9 & 0xc0 gives 0x80.
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// The service can report 2047 characters; a longer status is cut visibly
// and never inside a character.
TEST(CampaignOperatorTest, LongStatusIsCutToWhatTheServiceReports) {
    CampaignOperator campaignOperator;
    // Each campaign adds about 37 bytes to the status, so 64 of them make over 2300, more than the
    // service can report. Names with characters of 2 and 3 bytes give the cut places where it
    // could split one.
    for (size_t i = 0; i < kMaxCampaigns; ++i) {
        // The first name is written as two literals because a hex escape takes every hex digit
        // that follows, and the c of "collector" is one.
        campaignOperator.operateCampaign(kOpStart, "SN" + std::to_string(i),
                                         {"\xc3\xa9"
                                          "collector",
                                          "\xe2\x82\xac"});
    }
    const std::string status = campaignOperator.status(1);
    EXPECT_LE(status.size(), kMaxStatusLength);
    // Stepping back to the start of a character costs only a few bytes, so a status much below the
    // bound would have lost text for nothing.
    EXPECT_GE(status.size(), kMaxStatusLength - 3);
    EXPECT_EQ(status.substr(status.size() - 3), "...");
    EXPECT_TRUE(isValidUtf8(status));
    // The cut falls at the end, so the module state, the full count and the first serial still
    // show.
    EXPECT_EQ(status.rfind("module 1: never started; 64 campaigns running: SN0 ", 0), 0u);
}

// What a client can send in one call: a 1 MiB serial, a million collectors.
// Nothing that large is kept, and the refusal says which bound it met.
struct OversizeCase {
    // An empty warning means that the text is not compared; the level and the length of the line
    // are still checked.
    const char* name;
    std::string licenseSN;
    Names collectors;
    std::string warning;
};

// Appends whole pieces until there are at least bytes bytes, so the result can run over when the
// piece does not divide it. The 4-byte piece of kHugeSerial does, which makes that serial exactly
// 1 MiB.
std::string repeated(const std::string& piece, size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

const std::string kLongSerial = repeated("s", kMaxSerialBytes + 1);
const std::string kHugeSerial = repeated("s\xe2\x82\xac", 1u << 20);

TEST(CampaignOperatorTest, OversizeStartsAreRefusedAndWhatRunsStays) {
    // A list's size counts one byte between names: 128 + 1 + 128 is 257, and a million one-byte
    // names with 999999 separators make 1999999.
    const OversizeCase cases[] = {
            {"serial one byte too long",
             kLongSerial,
             {"a"},
             "campaign " + kLongSerial + ": serial of 257 bytes is longer than 256, not started"},
            {"serial of 1 MiB", kHugeSerial, {"a"}, ""},
            {"list one byte too long",
             "SN-list",
             {repeated("c", 128), repeated("d", 128)},
             "campaign SN-list: collector list of 257 bytes is longer than 256, not started"},
            {"a million collectors", "SN-many", Names(1000000, "c"),
             "campaign SN-many: collector list of 1999999 bytes is longer than 256, not "
             "started"},
    };
    for (const OversizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new operator for each case, with SN1 running, so that a refusal can be seen to leave
        // it alone.
        CampaignOperator campaignOperator;
        campaignOperator.operateCampaign(kOpStart, "SN1", {"a", "b"});
        // Starts capturing after SN1's own start line, so the refusal is the only line expected.
        LogCapture log;
        campaignOperator.operateCampaign(kOpStart, c.licenseSN, c.collectors);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].priority, ANDROID_LOG_WARN);
        if (!c.warning.empty()) {
            EXPECT_EQ(log.lines()[0].message, c.warning);
        }
        // Holds for the 1 MiB serial too: the warning must not repeat an oversize serial in full.
        EXPECT_LT(log.lines()[0].message.size(), 2 * kMaxStatusLength);
        EXPECT_EQ(campaignOperator.runningCampaigns(), 1u);
        EXPECT_EQ(campaignOperator.collectorsOf("SN1"), Names({"a", "b"}));
        EXPECT_EQ(campaignOperator.collectorsOf(c.licenseSN), std::nullopt);
    }
}

TEST(CampaignOperatorTest, BoundsThemselvesAreAccepted) {
    CampaignOperator campaignOperator;
    const std::string serial = repeated("s", kMaxSerialBytes);
    // 127 + 1 + 128 is exactly 256 bytes, one less than the list refused above.
    const Names list = {repeated("c", 127), repeated("d", 128)};
    campaignOperator.operateCampaign(kOpStart, serial, list);
    EXPECT_EQ(campaignOperator.collectorsOf(serial), list);
}

TEST(CampaignOperatorTest, CampaignsBeyondTheCountAreRefusedButRestartsAreNot) {
    CampaignOperator campaignOperator;
    // Takes every place, SN0 and SN1 included, before the capture begins.
    for (size_t i = 0; i < kMaxCampaigns; ++i) {
        campaignOperator.operateCampaign(kOpStart, "SN" + std::to_string(i), {"a"});
    }
    LogCapture log;
    campaignOperator.operateCampaign(kOpStart, "SN-extra", {"a"});
    // SN0 runs already, so its restart needs no new place and passes although the table is full.
    campaignOperator.operateCampaign(kOpStart, "SN0", {"b"});
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{
                      {ANDROID_LOG_WARN, kServiceTag,
                       "campaign SN-extra: 64 campaigns run already, not started"},
                      {ANDROID_LOG_INFO, kServiceTag, "campaign SN0 restarted, collectors: b"}}));
    EXPECT_EQ(campaignOperator.runningCampaigns(), kMaxCampaigns);
    EXPECT_EQ(campaignOperator.collectorsOf("SN-extra"), std::nullopt);
    EXPECT_EQ(campaignOperator.collectorsOf("SN0"), Names({"b"}));
    // A stop makes room again.
    campaignOperator.operateCampaign(kOpStop, "SN1", {});
    campaignOperator.operateCampaign(kOpStart, "SN-extra", {"a"});
    EXPECT_EQ(campaignOperator.collectorsOf("SN-extra"), Names({"a"}));
}

TEST(CampaignOperatorTest, ModulesBeyondTheCountAreRefusedButKnownOnesChange) {
    CampaignOperator campaignOperator;
    // Numbers 0 to 255 fill the table, which makes 256 the first module without a place.
    for (uint32_t id = 0; id < kMaxModules; ++id) campaignOperator.operateModule(kOpStart, id);
    const uint32_t extra = kMaxModules;
    LogCapture log;
    campaignOperator.operateModule(kOpStart, extra);
    // A stop is refused here as well, because a stop of an unknown module would have to be
    // remembered and so needs a place of its own.
    campaignOperator.operateModule(kOpStop, extra);
    campaignOperator.operateModule(kOpStop, 0);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{{ANDROID_LOG_WARN, kServiceTag,
                                     "module 256: 256 modules known already, not started"},
                                    {ANDROID_LOG_WARN, kServiceTag,
                                     "module 256: 256 modules known already, not stopped"},
                                    {ANDROID_LOG_INFO, kServiceTag, "module 0 stopped"}}));
    EXPECT_EQ(campaignOperator.moduleState(extra), CampaignOperator::ModuleState::kNeverStarted);
    EXPECT_EQ(campaignOperator.moduleState(0), CampaignOperator::ModuleState::kStopped);
    // A refused module can still be asked about and answers like one that was never named.
    EXPECT_EQ(campaignOperator.status(extra).rfind("module 256: never started; ", 0), 0u);
}

// Comparing the whole list fixes the order and level of the lines and shows that each operation
// writes exactly one, those that change nothing included.
TEST(CampaignOperatorTest, LogsEveryOperation) {
    CampaignOperator campaignOperator;
    LogCapture log;
    campaignOperator.operateCampaign(kOpStart, "SN1", {"a", "b"});
    campaignOperator.operateCampaign(kOpStart, "SN1", {"c"});
    campaignOperator.operateCampaign(kOpStop, "SN1", {});
    // The campaign is gone by now, so this second stop gives a warning instead of a stop line.
    campaignOperator.operateCampaign(kOpStop, "SN1", {});
    // 9 is neither start nor stop; it is logged as an error and ignored, here and for the module
    // below.
    campaignOperator.operateCampaign(9, "SN1", {});
    campaignOperator.operateModule(kOpStart, 4);
    campaignOperator.operateModule(kOpStop, 4);
    campaignOperator.operateModule(9, 4);
    EXPECT_EQ(
            log.lines(),
            (std::vector<LogLine>{
                    {ANDROID_LOG_INFO, kServiceTag, "campaign SN1 started, collectors: a, b"},
                    {ANDROID_LOG_INFO, kServiceTag, "campaign SN1 restarted, collectors: c"},
                    {ANDROID_LOG_INFO, kServiceTag, "campaign SN1 stopped"},
                    {ANDROID_LOG_WARN, kServiceTag, "campaign SN1 is not running, nothing to stop"},
                    {ANDROID_LOG_ERROR, kServiceTag, "campaign SN1: unknown operation 9, ignored"},
                    {ANDROID_LOG_INFO, kServiceTag, "module 4 started"},
                    {ANDROID_LOG_INFO, kServiceTag, "module 4 stopped"},
                    {ANDROID_LOG_ERROR, kServiceTag, "module 4: unknown operation 9, ignored"},
            }));
}

// The entry points are plain functions without an operator argument; binding decides which
// operator they reach, and that choice is shared by every copy of them.
TEST(CampaignEntryPointsTest, RouteToTheBoundOperator) {
    CampaignOperator first;
    CampaignOperator second;
    const CampaignEntryPoints entry = bindCampaignEntryPoints(&first);
    entry.campaign(kOpStart, "SN1", {"a"});
    entry.module(kOpStart, 2);
    std::string status;
    entry.status(status, 2);
    EXPECT_EQ(status, "module 2: started; 1 campaign running: SN1 (collectors: a)");

    // Rebinding gives the same plain functions, now reaching the second one.
    const CampaignEntryPoints again = bindCampaignEntryPoints(&second);
    EXPECT_EQ(again.status, entry.status);
    // Emptied so that the next check cannot pass or fail on text left from the first query.
    status.clear();
    // Called through the older copy on purpose: it now reaches the second operator, which has seen
    // no commands.
    entry.status(status, 2);
    EXPECT_EQ(status, "module 2: never started; no campaign running");
    // Rebinding moves the calls elsewhere and leaves what the first operator holds untouched.
    EXPECT_EQ(first.runningCampaigns(), 1u);
}

// The status text of module 1 after the given commands.
std::string statusAfter(const std::vector<Command>& commands) {
    // A new operator for each call, so the result depends on the given commands alone.
    CampaignOperator campaignOperator;
    for (const Command& command : commands) command.applyTo(campaignOperator);
    return campaignOperator.status(1);
}

// Status queries run beside campaign operations, as get_vnd_data runs beside
// set_vnd_data: every answer is a state that one operation left, never a mix.
TEST(CampaignOperatorConcurrencyTest, StatusQueriesSeeWholeStates) {
    // 25 names of 9 bytes and 24 separators make 249 bytes; one more name would make 259, over the
    // bound of 256.
    const Names collectors(25, "collector");  // as long a list as is kept
    const std::vector<Command> cycle = {module(kOpStart, 1), campaign(kOpStart, "SN1", collectors),
                                        campaign(kOpStop, "SN1"), module(kOpStop, 1)};
    std::set<std::string> wholeStates;
    // Takes the status after the first 1, 2, 3 and 4 commands of the cycle. Stopping the campaign
    // in step 3 brings back the state of step 1, so four steps leave three different texts.
    for (size_t steps = 1; steps <= cycle.size(); ++steps) {
        wholeStates.insert(statusAfter({cycle.begin(), cycle.begin() + steps}));
    }
    ASSERT_EQ(wholeStates.size(), 3u);  // stopped, module only, module and campaign

    CampaignOperator campaignOperator;
    // Before its first command the module reads "never started", which is not among the whole
    // states; this stop puts the operator in the state in which each cycle ends before any reader
    // looks.
    module(kOpStop, 1).applyTo(campaignOperator);
    LogCapture quiet;  // thousands of operation lines
    std::atomic<bool> done{false};
    // Guards stray alone. wholeStates is no longer changed once the readers run, so they look it
    // up without a lock.
    std::mutex strayLock;
    std::set<std::string> stray;
    std::vector<std::thread> readers;
    for (int r = 0; r < 8; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                std::string status = campaignOperator.status(1);
                // A text outside the set would mix two states, such as a stopped module beside a
                // running campaign.
                if (wholeStates.count(status) == 0) {
                    std::lock_guard<std::mutex> guard(strayLock);
                    stray.insert(std::move(status));
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        for (const Command& command : cycle) command.applyTo(campaignOperator);
    }
    // Has to come before the joins, as the readers loop until they see it.
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    // The set is read without the lock because the readers have ended. gtest evaluates the message
    // only on failure, so begin() is not dereferenced when the set is empty.
    EXPECT_TRUE(stray.empty()) << *stray.begin();
}

}  // namespace
