// The service process's command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hidl/SocketTransport.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ServiceCommandLine.h"
#include "ServiceOptions.h"
#include "ServiceTransport.h"

namespace {

using ::testing::HasSubstr;
using ::vendor::tevo::hardware::zylvndhal::host::applyPeerLimits;
using ::vendor::tevo::hardware::zylvndhal::host::PeerLimits;
using ::vendor::tevo::hardware::zylvndhal::host::ServiceOptions;
using ::vendor::tevo::hardware::zylvndhal::host::serviceUsage;
using Action = ServiceOptions::Action;

// Tables of command lines are run through the parser, and each row gives either the options that
// must result or a part of the error that must be reported. Accepted rows spell out defaults too,
// so an option that disturbs another one is noticed. Single tests cover what depends on the
// environment, on repeated options or on units. The last test goes past parsing and checks that
// the limits reach the transport server and the process's descriptor limit. The environment
// variable HIDL_SOCKET_DIR changes which instance names fit, so tests that rely on those bounds
// clear it first.
constexpr auto& parse = zyltest::parseServiceCommandLine;

// A row lists every checked field, including those its arguments do not name. An untouched option
// must come out as its default: instance "default", 4 threads, level info.
struct AcceptedCase {
    // Ends the name of the generated test, so it must be unique within the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;
    Action action;
    std::string instance;
    size_t threads;
    android_LogPriority minPriority;
};

// GoogleTest finds this overload by argument type and shows the row's name in its output instead
// of the bytes of the struct.
void PrintTo(const AcceptedCase& c, std::ostream* out) {
    *out << c.name;
}

// The instance limits below hold for the default socket directory.
class AcceptedOptionsTest : public testing::TestWithParam<AcceptedCase> {
  protected:
    // A longer directory taken from the caller's environment would leave less room for the
    // instance and could make the 45-character row fail.
    void SetUp() override { unsetenv("HIDL_SOCKET_DIR"); }
};

TEST_P(AcceptedOptionsTest, Parses) {
    const AcceptedCase& c = GetParam();
    ServiceOptions options;
    std::string error;
    // Stops here on a refusal, since the fields below mean nothing then.
    ASSERT_TRUE(parse(c.args, &options, &error)) << error;
    EXPECT_EQ(options.action, c.action);
    EXPECT_EQ(options.instance, c.instance);
    EXPECT_EQ(options.threads, c.threads);
    EXPECT_EQ(options.minPriority, c.minPriority);
}

// The rows hold both spellings of a value, joined by "=" and as the next argument, and the ends of
// the ranges: 1 and 64 threads, and 45 characters for an instance under the default directory. One
// more of either is refused in kRefused, so change both tables together. A help request succeeds
// even with the instance "a/b", which is refused when serving, and the name is still stored as
// given.
const AcceptedCase kAccepted[] = {
        {"NoOptions", {}, Action::kServe, "default", 4, ANDROID_LOG_INFO},
        {"ShortInstance", {"-i", "second"}, Action::kServe, "second", 4, ANDROID_LOG_INFO},
        {"LongInstanceJoined",
         {"--instance=a.b_c-1"},
         Action::kServe,
         "a.b_c-1",
         4,
         ANDROID_LOG_INFO},
        {"LongInstanceApart", {"--instance", "x"}, Action::kServe, "x", 4, ANDROID_LOG_INFO},
        {"LongestInstanceUnderRunHidl",
         {"-i", std::string(45, 'n')},
         Action::kServe,
         std::string(45, 'n'),
         4,
         ANDROID_LOG_INFO},
        {"OneThread", {"-t", "1"}, Action::kServe, "default", 1, ANDROID_LOG_INFO},
        {"MostThreads", {"--threads=64"}, Action::kServe, "default", 64, ANDROID_LOG_INFO},
        {"Verbose", {"-v"}, Action::kServe, "default", 4, ANDROID_LOG_DEBUG},
        {"LogLevelError",
         {"--log-level", "error"},
         Action::kServe,
         "default",
         4,
         ANDROID_LOG_ERROR},
        {"LogLevelVerbose",
         {"--log-level=verbose"},
         Action::kServe,
         "default",
         4,
         ANDROID_LOG_VERBOSE},
        {"Combined", {"-v", "-t", "8", "-i", "lab"}, Action::kServe, "lab", 8, ANDROID_LOG_DEBUG},
        {"Help", {"--help"}, Action::kHelp, "default", 4, ANDROID_LOG_INFO},
        {"HelpIgnoresABadInstance", {"-i", "a/b", "-h"}, Action::kHelp, "a/b", 4, ANDROID_LOG_INFO},
        {"Version", {"-V"}, Action::kVersion, "default", 4, ANDROID_LOG_INFO},
};

// The last argument names each test after its row, as in
// CommandLines/AcceptedOptionsTest.Parses/OneThread, so a single row can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(CommandLines, AcceptedOptionsTest, testing::ValuesIn(kAccepted),
                         [](const testing::TestParamInfo<AcceptedCase>& info) {
                             return std::string(info.param.name);
                         });

// A command line that must fail. No expected options are needed, because a refusal may not change
// the caller's.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    // Only a part of the error. "not '65'" is enough for the row of 65 threads, while the row of 0
    // threads checks the whole sentence with option and range.
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedOptionsTest : public testing::TestWithParam<RefusedCase> {
  protected:
    // The row with a 46-character instance expects the socket message, and that bound belongs to
    // the default directory.
    void SetUp() override { unsetenv("HIDL_SOCKET_DIR"); }
};

TEST_P(RefusedOptionsTest, SaysWhy) {
    ServiceOptions options;
    // A marker to show that a refused command line stores no instance. It matters most for rows
    // such as "-i a/b", where the arguments do name one.
    options.instance = "untouched";
    std::string error;
    EXPECT_FALSE(parse(GetParam().args, &options, &error));
    // The message must say which rule was broken, so a row refused for the wrong reason fails as
    // well.
    EXPECT_THAT(error, HasSubstr(GetParam().message));
    EXPECT_EQ(options.instance, "untouched");
}

// Numbers are tried just outside their range and in forms a lenient conversion would let through:
// a leading blank, a sign, a trailing unit, and 18446744073709551616, which is one more than 64
// bits can hold. Some values pass one rule and fail the next. A frame budget of 64 lies within 1
// to 1048576 but below the minimum of 65, and an instance of 46 characters is within 64 but too
// long for the socket path. In a group such as "-vt", the first letter is taken before the second
// is found to lack its value.
const RefusedCase kRefused[] = {
        {"ZeroThreads", {"-t", "0"}, "--threads needs a number from 1 to 64, not '0'"},
        {"TooManyThreads", {"--threads=65"}, "not '65'"},
        {"NegativeThreads", {"-t", "-1"}, "not '-1'"},
        {"ThreadsWithBlank", {"-t", " 4"}, "not ' 4'"},
        {"ThreadsNotANumber", {"-t", "four"}, "not 'four'"},
        {"HugeThreads", {"-t", "99999999999999999999999"}, "not '99999999999999999999999'"},
        {"EmptyThreads", {"--threads="}, "not ''"},
        {"ThreadsWithoutValue", {"--threads"}, "option --threads needs a value"},
        {"InstanceWithoutValue", {"-i"}, "option -i needs a value"},
        {"EmptyInstance", {"--instance="}, "bad instance '': instance name must have 1 to 64"},
        {"InstanceWithSlash", {"-i", "a/b"}, "bad instance 'a/b': instance name may hold only"},
        {"HiddenInstance", {"-i", ".x"}, "must not start with '.'"},
        {"LongInstance", {"-i", std::string(65, 'n')}, "1 to 64 characters"},
        {"InstanceNamedLikeALockFile", {"-i", "x.lock"}, "must not end in \".lock\" or \".new\""},
        {"InstanceNamedLikeANewSocket", {"-i", "x.new"}, "must not end in \".lock\" or \".new\""},
        {"InstanceTooLongForTheSocket", {"-i", std::string(46, 'n')}, "too long for a Unix socket"},
        {"UnknownLevel", {"--log-level", "loud"}, "--log-level must be verbose, debug, info"},
        {"UnknownLongOption", {"--bogus"}, "unknown option --bogus"},
        {"UnknownShortOption", {"-x"}, "unknown option -x"},
        {"UnknownShortOptionInAGroup", {"-xv"}, "unknown option -x"},
        {"UnknownShortOptionEndingAGroup", {"-vx"}, "unknown option -x"},
        {"ValueMissingAfterAGroup", {"-vt"}, "option -t needs a value"},
        {"StrayArgument", {"default"}, "unexpected argument 'default'"},
        {"ZeroConnections",
         {"--max-connections", "0"},
         "--max-connections needs a number from 1 to 1048576, not '0'"},
        {"TooManyConnections", {"--max-connections=1048577"}, "not '1048577'"},
        {"ConnectionsNotANumber", {"--max-connections", "lots"}, "not 'lots'"},
        {"ConnectionsWithoutValue",
         {"--max-connections"},
         "option --max-connections needs a value"},
        {"ZeroConnectionsPerProcess",
         {"--max-connections-per-process=0"},
         "--max-connections-per-process needs a number from 1 to 1048576, not '0'"},
        {"NegativeConnectionsPerProcess", {"--max-connections-per-process", "-5"}, "not '-5'"},
        {"ZeroConnectionsPerUid",
         {"--max-connections-per-uid=0"},
         "--max-connections-per-uid needs a number from 1 to 1048576, not '0'"},
        {"ConnectionsPerUidNotANumber", {"--max-connections-per-uid", "1k"}, "not '1k'"},
        {"ConnectionsPerUidWithoutValue",
         {"--max-connections-per-uid"},
         "option --max-connections-per-uid needs a value"},
        {"FrameBudgetBelowOneLargestCall",
         {"--frame-budget-mib", "64"},
         "--frame-budget-mib must be at least 65 (one largest call), not 64"},
        {"ZeroFrameBudget",
         {"--frame-budget-mib=0"},
         "--frame-budget-mib needs a number from 1 to 1048576, not '0'"},
        {"FrameBudgetBeyondSizeT", {"--frame-budget-mib", "18446744073709551616"}, "not '1844"},
        {"ZeroQuota",
         {"--dropbox-quota-mib", "0"},
         "--dropbox-quota-mib needs a number from 1 to 1048576, not '0'"},
        {"QuotaNotANumber", {"--dropbox-quota-mib=8M"}, "not '8M'"},
        {"QuotaWithoutValue", {"--dropbox-quota-mib"}, "option --dropbox-quota-mib needs a value"},
        {"ReserveBeyondTheLargest",
         {"--dropbox-reserve-mib", "1048577"},
         "--dropbox-reserve-mib needs a number from 1 to 1048576, not '1048577'"},
        {"ZeroShare",
         {"--dropbox-share-per-uid-percent", "0"},
         "--dropbox-share-per-uid-percent needs a number from 1 to 100, not '0'"},
        {"ShareBeyondTheWhole",
         {"--dropbox-share-per-uid-percent=101"},
         "--dropbox-share-per-uid-percent needs a number from 1 to 100, not '101'"},
        {"ZeroIdleTime",
         {"--exit-when-idle", "0"},
         "--exit-when-idle needs seconds from 0.001 to 86400, not '0'"},
        {"IdleTimeBeyondADay", {"--exit-when-idle=86401"}, "not '86401'"},
        {"NegativeIdleTime", {"--exit-when-idle", "-1"}, "not '-1'"},
        {"IdleTimeWithUnit", {"--exit-when-idle", "5s"}, "not '5s'"},
        {"IdleTimeTwoPoints", {"--exit-when-idle", "1.2.3"}, "not '1.2.3'"},
        {"IdleTimeWithoutValue", {"--exit-when-idle"}, "option --exit-when-idle needs a value"},
        {"ReceiveSpinNeitherOnNorOff",
         {"--receive-spin", "0"},
         "--receive-spin must be on or off, not '0'"},
        {"ReceiveSpinWithoutValue", {"--receive-spin"}, "option --receive-spin needs a value"},
        {"EmptyMetricsFile", {"--metrics-file="}, "--metrics-file needs a path"},
        {"MetricsIntervalWithoutFile",
         {"--metrics-interval", "5"},
         "--metrics-interval needs --metrics-file"},
        {"ZeroMetricsInterval",
         {"--metrics-file", "/tmp/m.prom", "--metrics-interval=0"},
         "--metrics-interval needs a number from 1 to 86400, not '0'"},
};

// Uses the same naming as the accepted rows. The two suites may share the prefix because their
// fixture classes differ.
INSTANTIATE_TEST_SUITE_P(CommandLines, RefusedOptionsTest, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// The socket path must fit a Unix socket address, wherever HIDL_SOCKET_DIR
// puts it.
TEST(ServiceOptionsTest, RefusesAnInstanceWhoseSocketPathIsTooLong) {
    // The default directory has 9 characters and leaves room for an instance of 45, together 54.
    // This directory has 65 and the instance "default" 7, together 72, so even the default name no
    // longer fits.
    setenv("HIDL_SOCKET_DIR", ("/tmp/" + std::string(60, 'd')).c_str(), 1);
    ServiceOptions options;
    std::string error;
    EXPECT_FALSE(parse({}, &options, &error));
    EXPECT_THAT(error, HasSubstr("is too long for a Unix socket"));
    unsetenv("HIDL_SOCKET_DIR");
    // The same arguments pass once the variable is gone, so the directory must be looked up at
    // each parse and not remembered from the first.
    EXPECT_TRUE(parse({}, &options, &error)) << error;
}

// Off unless named: a host's dropbox is bounded only when asked.
TEST(ServiceOptionsTest, DropboxLimitsAreOffUnlessNamed) {
    // Zero means no limit. It cannot be asked for by name, since the parser refuses 0 for these
    // options, so a zero here tells that the option was absent. The rows also show that the limits
    // are independent: naming a quota leaves the reserve at 0, and the other way round.
    const struct {
        std::vector<std::string> args;
        size_t quotaMiB;
        size_t reserveMiB;
        size_t sharePercent;
    } cases[] = {
            {{}, 0, 0, 0},
            {{"--dropbox-quota-mib", "512"}, 512, 0, 0},
            {{"--dropbox-reserve-mib=64"}, 0, 64, 0},
            {{"--dropbox-quota-mib=8", "--dropbox-reserve-mib", "1048576"}, 8, 1048576, 0},
            {{"--dropbox-quota-mib=16", "--dropbox-share-per-uid-percent", "50"}, 16, 0, 50},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so that values from the row before cannot pass for defaults.
        ServiceOptions options;
        std::string error;
        ASSERT_TRUE(parse(c.args, &options, &error)) << error;
        EXPECT_EQ(options.dropboxQuotaMiB, c.quotaMiB);
        EXPECT_EQ(options.dropboxReserveMiB, c.reserveMiB);
        EXPECT_EQ(options.dropboxSharePerUidPercent, c.sharePercent);
    }
}

TEST(ServiceOptionsTest, MetricsFileIsOffUnlessNamed) {
    // Needs a name, because the loop below builds its list from braces and each element has to
    // state its type.
    struct Case {
        std::vector<std::string> args;
        std::string file;
        size_t interval;
    };
    // An empty path is what turns the metrics file off. The interval keeps its default of 15
    // seconds even then, so it cannot be used to tell whether metrics are wanted.
    for (const Case& c :
         {Case{{}, "", 15}, Case{{"--metrics-file", "/m.prom"}, "/m.prom", 15},
          Case{{"--metrics-file=/m.prom", "--metrics-interval=60"}, "/m.prom", 60}}) {
        ServiceOptions options;
        std::string error;
        ASSERT_TRUE(parse(c.args, &options, &error)) << error;
        EXPECT_EQ(options.metricsFile, c.file);
        EXPECT_EQ(options.metricsIntervalSeconds, c.interval);
    }
}

TEST(ServiceOptionsTest, ReceiveSpinIsOnUnlessTurnedOff) {
    // The last row gives the option twice, off and then on, and expects on: the later one wins.
    const struct {
        std::vector<std::string> args;
        bool spins;
    } cases[] = {
            {{}, true},
            {{"--receive-spin", "off"}, false},
            {{"--receive-spin=on"}, true},
            {{"--receive-spin=off", "--receive-spin=on"}, true},
    };
    for (const auto& c : cases) {
        ServiceOptions options;
        std::string error;
        ASSERT_TRUE(parse(c.args, &options, &error)) << error;
        // The rows have no names, so the arguments are printed to tell which one failed.
        EXPECT_EQ(options.receiveSpin, c.spins) << testing::PrintToString(c.args);
    }
}

// Off unless named: a service started by hand never ends on its own.
TEST(ServiceOptionsTest, IdleEndIsOffUnlessNamed) {
    // The command line takes seconds, with fractions, while the option is stored in milliseconds:
    // 0.25 becomes 250 and a full day of 86400 becomes 86400000. Zero means the service does not
    // end by itself. The smallest time accepted, 0.001 seconds, is 1 millisecond, so a named time
    // is not confused with that.
    const struct {
        std::vector<std::string> args;
        int64_t idleMs;
    } cases[] = {
            {{}, 0},
            {{"--exit-when-idle", "30"}, 30000},
            {{"--exit-when-idle=0.25"}, 250},
            {{"--exit-when-idle", "86400"}, 86400000},
    };
    for (const auto& c : cases) {
        ServiceOptions options;
        std::string error;
        ASSERT_TRUE(parse(c.args, &options, &error)) << error;
        EXPECT_EQ(options.exitWhenIdleMs, c.idleMs);
    }
}

TEST(ServiceOptionsTest, UsageNamesEveryOptionAndTheLimits) {
    const std::string usage = serviceUsage("svc");
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(usage.rfind("usage: svc [OPTION]...\n", 0), 0u);
    // The defaults in parentheses are the numbers of the "Defaults" row in kLimits. A changed
    // default has to be changed in the help text, here and there.
    for (const char* text : {"--instance",
                             "--threads",
                             "--log-level",
                             "--verbose",
                             "--version",
                             "--help",
                             "HIDL_SOCKET_DIR",
                             "/run/hidl",
                             "64 MiB",
                             "SIGTERM",
                             "--max-connections N",
                             "--max-connections-per-uid N",
                             "--max-connections-per-process N",
                             "--frame-budget-mib N",
                             "(default 4096)",
                             "(default 1024)",
                             "(default 64)",
                             "(default 256, at least 65)",
                             "--dropbox-quota-mib N",
                             "--dropbox-reserve-mib N",
                             "--dropbox-share-per-uid-percent N",
                             "--exit-when-idle SECONDS",
                             "LISTEN_FDS",
                             "--receive-spin on|off",
                             "ZYLVNDHAL_RECEIVE_SPIN=0"}) {
        EXPECT_THAT(usage, HasSubstr(text));
    }
}

struct LimitsCase {
    const char* name;
    std::vector<std::string> args;
    // Holds all four limits, also those the arguments leave alone, so an option that writes to the
    // wrong field is caught.
    PeerLimits limits;
};

void PrintTo(const LimitsCase& c, std::ostream* out) {
    *out << c.name;
}

class PeerLimitsTest : public testing::TestWithParam<LimitsCase> {};

// Unset options keep the transport's own defaults.
TEST_P(PeerLimitsTest, Parses) {
    ServiceOptions options;
    std::string error;
    ASSERT_TRUE(parse(GetParam().args, &options, &error)) << error;
    // Compared one by one, so a failure names the limit that is wrong.
    EXPECT_EQ(options.limits.maxConnections, GetParam().limits.maxConnections);
    EXPECT_EQ(options.limits.maxConnectionsPerProcess, GetParam().limits.maxConnectionsPerProcess);
    EXPECT_EQ(options.limits.frameBudgetMiB, GetParam().limits.frameBudgetMiB);
    EXPECT_EQ(options.limits.maxConnectionsPerUid, GetParam().limits.maxConnectionsPerUid);
}

// The numbers stand for connections, connections per process, frame budget in MiB and connections
// per uid, in that order. The order of the options does not matter: "AllFour" names the budget
// first, yet 1024 stands third. The limits are not fitted to each other either: with 100
// connections in all, the limit per uid stays at 1024.
const LimitsCase kLimits[] = {
        {"Defaults", {}, {4096, 64, 256, 1024}},
        {"Connections", {"--max-connections", "100"}, {100, 64, 256, 1024}},
        {"ConnectionsPerProcess", {"--max-connections-per-process=1"}, {4096, 1, 256, 1024}},
        {"ConnectionsPerUid", {"--max-connections-per-uid", "7"}, {4096, 64, 256, 7}},
        {"SmallestFrameBudget", {"--frame-budget-mib", "65"}, {4096, 64, 65, 1024}},
        {"AllFour",
         {"--frame-budget-mib=1024", "--max-connections=8", "--max-connections-per-process", "2",
          "--max-connections-per-uid=3"},
         {8, 2, 1024, 3}},
        {"Largest",
         {"--max-connections=1048576", "--max-connections-per-process=1048576",
          "--frame-budget-mib=1048576", "--max-connections-per-uid=1048576"},
         {1048576, 1048576, 1048576, 1048576}},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, PeerLimitsTest, testing::ValuesIn(kLimits),
                         [](const testing::TestParamInfo<LimitsCase>& info) {
                             return std::string(info.param.name);
                         });

// What the command line set is what the server grants, and the process may
// open enough descriptors to reach it.
TEST(PeerLimitsApplyTest, ReachTheServerAndTheDescriptorLimit) {
    // The server's limits are shared by the whole process, so they are kept here and put back at
    // the end for the tests that run later.
    const ::android::hardware::details::ServerLimits before =
            ::android::hardware::details::serverLimits();
    // The same order as in kLimits: 2000 connections, 7 per process, 100 MiB and 30 per uid.
    applyPeerLimits({2000, 7, 100, 30});
    const ::android::hardware::details::ServerLimits granted =
            ::android::hardware::details::serverLimits();
    EXPECT_EQ(granted.maxConnections, 2000u);
    EXPECT_EQ(granted.maxConnectionsPerProcess, 7u);
    EXPECT_EQ(granted.maxConnectionsPerUid, 30u);
    // The option counts MiB and the server counts bytes, so 100 must arrive as 104857600.
    EXPECT_EQ(granted.frameBudgetBytes, size_t{100} << 20);

    // Read after the limits are applied, since applying them is what should raise the soft limit.
    rlimit fds{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &fds), 0);
    // A socket and a pidfd for each connection.
    if (fds.rlim_max == RLIM_INFINITY || fds.rlim_max > 4000) {
        // 2000 connections with two descriptors each take 4000, and the process needs some for
        // itself, hence strictly more. Where the hard limit is 4000 or less the soft limit cannot
        // go above it, so the check is left out.
        EXPECT_GT(fds.rlim_cur, 4000u);
    }
    ::android::hardware::details::setServerLimits(before);
}

}  // namespace
