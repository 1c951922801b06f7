// The command line: help, usage errors that send nothing, option placement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliRun.h"
#include "MockZylvndhal.h"
#include "commands/Commands.h"

namespace zyltest {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The names come from serviceCommands(), the same table runCli hands to the tool, so a newly added
// command is checked without a change here. The service is null, so help has to succeed with no
// connection.
TEST(CommandLineTest, OverviewListsEveryCommand) {
    const CliResult help = runCli(nullptr, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const auto& command : zylvndhal::cli::serviceCommands()) {
        EXPECT_THAT(help.out, HasSubstr("  " + command.name)) << command.name;
    }
    EXPECT_EQ(help.connections, 0);
    std::istringstream lines(help.out);
    // getline drops the newline, so a line may hold 80 characters besides it.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// A bare command line gets a few lines that point to --help, not the help.
TEST(CommandLineTest, NoArgumentsPrintAShortUsage) {
    const CliResult bare = runCli(nullptr, {});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_THAT(bare.err, StartsWith("usage: zylvndhal-cli [GLOBAL OPTIONS] COMMAND [ARG...]\n"));
    EXPECT_THAT(bare.err, HasSubstr("See zylvndhal-cli --help"));
    // Counts line ends, so the usage line, the pointer to --help and every command name have to
    // share six lines.
    EXPECT_LE(std::count(bare.err.begin(), bare.err.end(), '\n'), 6) << bare.err;
    for (const auto& command : zylvndhal::cli::serviceCommands()) {
        EXPECT_THAT(bare.err, HasSubstr(command.name)) << command.name;
    }
    EXPECT_EQ(bare.connections, 0);
}

// Walks the whole command table with three spellings of the same request, "ping --help", "help
// ping" and "ping -h" for instance, and holds each to the same checks. None may ask for the
// service, so help works on a machine where it is not running.
TEST(CommandLineTest, EveryCommandHasHelpNamingTheMethodsItCalls) {
    for (const auto& command : zylvndhal::cli::serviceCommands()) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command.name, "--help"},
              std::vector<std::string>{"help", command.name},
              std::vector<std::string>{command.name, "-h"}}) {
            const CliResult result = runCli(nullptr, args);
            EXPECT_EQ(result.status, 0) << args[0] << " " << args[1];
            EXPECT_THAT(result.out,
                        StartsWith("usage: zylvndhal-cli [GLOBAL OPTIONS] " + command.name));
            EXPECT_THAT(result.out, HasSubstr("Calls ")) << command.name;
            // The command alone: the global block is one --help away.
            EXPECT_THAT(result.out, Not(HasSubstr("Exit status"))) << command.name;
            EXPECT_THAT(result.out, Not(HasSubstr("--instance NAME"))) << command.name;
            // The match runs across a line break, so wrapping this closing sentence elsewhere
            // fails here even when its words stay the same.
            EXPECT_THAT(result.out, HasSubstr("exit\nstatuses: zylvndhal-cli --help\n"))
                    << command.name;
            std::istringstream lines(result.out);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_LE(line.size(), 80u) << command.name << ": " << line;
            }
            EXPECT_EQ(result.connections, 0);
        }
    }
}

// One command line that must be refused. message is a part of the expected stderr, not all of it;
// args must not be empty, since the checks label failures with args[0].
struct UsageCase {
    std::vector<std::string> args;
    std::string message;
};

// The 46th character makes the socket path, with the default socket
// directory, one byte too long for a Unix socket beside its lock file.
const std::string kLongInstance(46, 'n');

// With no service to reach, a check that came after connecting would
// answer exit status 3 ("no service") instead of naming the argument.
TEST(CommandLineTest, BadArgumentsExitTwoBeforeTheServiceIsReached) {
    // The length at which kLongInstance becomes too long depends on the directory in front of it,
    // so a value from the environment must not shift it.
    unsetenv("HIDL_SOCKET_DIR");
    // Messages are matched in part, so {"rmtree", "shared"} can stand here twice, once for each
    // half of its message. 2147483648 is one above the largest 32-bit signed number;
    // GoodArgumentsReachTheService takes 2147483647 itself. "-1" gets as far as the check of VALUE
    // or MODULE, while "-x" is already turned away as an unknown option.
    const std::vector<UsageCase> cases = {
            {{"frobnicate"}, "unknown command \"frobnicate\""},
            {{"--frob", "ping"}, "unknown option \"--frob\""},
            {{"mkdir"}, "usage: mkdir PATH"},
            {{"mkdir", "/a", "/b"}, "usage: mkdir PATH"},
            {{"push", "/a"}, "usage: push PATH FILE"},
            {{"ping", "extra"}, "usage: ping"},
            {{"camp-start", "SN1"}, "usage: camp-start SERIAL COLLECTOR..."},
            {{"ping", "--instance"}, "--instance needs an instance name"},
            {{"setprop", "/p", "seven"}, "VALUE \"seven\" is not a digit 0 to 9"},
            {{"setprop", "/p", "10"}, "VALUE \"10\" is not a digit 0 to 9"},
            {{"setprop", "/p", "-1"}, "VALUE \"-1\" is not a digit 0 to 9"},
            {{"setprop", "/p", "1 "}, "VALUE \"1 \" is not a digit 0 to 9"},
            {{"setprop", "/p", ""}, "VALUE \"\" is not a digit 0 to 9"},
            {{"module-start", "-1"}, "MODULE \"-1\" is not a module number"},
            {{"module-stop", "2147483648"}, "is not a module number"},
            {{"status", "7a"}, "MODULE \"7a\" is not a module number"},
            {{"camp-start", "S;N", "c"}, "SERIAL \"S;N\" may not hold \";\""},
            {{"camp-stop", "SN", "a,b"}, "COLLECTOR \"a,b\" may not hold \";\" or \",\""},
            {{"help", "frobnicate"}, "unknown command \"frobnicate\""},
            {{"status", "abc"}, "MODULE \"abc\" is not a module number"},
            // The service's path rules, checked before a file is read or a queue made.
            {{"mkdir", ""},
             "PATH is empty; paths start with '/' and name entries below "
             "/data/vendor/pomu"},
            {{"rmtree", "shared"}, "PATH \"shared\" does not start with '/'; paths start with"},
            {{"rmtree", "shared"}, "(did you mean \"/shared\"?)"},
            {{"setprop", "/a/../b", "1"}, "PATH \"/a/../b\" holds \"..\"; the service refuses"},
            {{"write", "x", "/nonexistent"}, "PATH \"x\" does not start with '/'"},
            {{"push", "/outside/../../x", "/nonexistent"}, "PATH \"/outside/../../x\" holds"},
            {{"push", "/x", "-"},
             "a push needs a file of known size, not standard input; write "
             "reads standard input (up to 64 MiB)"},
            {{"write", "/x", "/nonexistent"}, "cannot open /nonexistent: No such file"},
            {{"netstats", "/nonexistent"}, "cannot open /nonexistent: No such file"},
            {{"push", "/x", "/nonexistent"}, "cannot open /nonexistent: No such file"},
            {{"mkdir", "--bogus", "/x"},
             "unknown option \"--bogus\" (see zylvndhal-cli mkdir --help)"},
            {{"ping", "-x"}, "unknown option \"-x\""},
            {{"-i", "bad/name", "ping"}, "instance \"bad/name\": instance name may hold only"},
            {{"ping", "-i", "x.lock"},
             "instance \"x.lock\": instance name must not end in \".lock\""},
            {{"ping", "--instance=.hidden"}, "instance \".hidden\": "},
            {{"ping", "--instance="}, "instance \"\": "},
            {{"ping", "-i", kLongInstance}, "is too long for a Unix socket"},
            {{"set-vnd-data", "X", "-i"}, "-i needs an instance name"},
    };
    for (const UsageCase& c : cases) {
        const CliResult result = runCli(nullptr, c.args);
        EXPECT_EQ(result.status, 2) << c.args[0] << " " << c.message;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.args[0];
        EXPECT_THAT(result.err, StartsWith("zylvndhal-cli: ")) << c.args[0];
        // An empty part between two colons would show up as ": : ".
        EXPECT_THAT(result.err, Not(HasSubstr(": : "))) << c.args[0];
        EXPECT_TRUE(result.out.empty()) << result.out;
        EXPECT_EQ(result.connections, 0) << c.args[0] << " " << c.message;
    }
}

// The accepted side of the limits above: an instance name of 45 characters against the refused 46,
// digit 9, and 2147483647 with leading zeros. The service is null, so status 3 with one connection
// is what proves that the arguments passed: the tool got as far as connecting and failed only
// there. For set-vnd-data, "-1" is plain data and not an option.
TEST(CommandLineTest, GoodArgumentsReachTheService) {
    unsetenv("HIDL_SOCKET_DIR");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"ping", "-i", std::string(45, 'n')},
                                               {"ping", "-i", "a.b_c-9"},
                                               {"setprop", "/x", "9"},
                                               {"module-start", "0002147483647"},
                                               {"set-vnd-data", "X", "-1"}}) {
        const CliResult result = runCli(nullptr, args);
        EXPECT_EQ(result.status, 3) << args.back();
        EXPECT_EQ(result.connections, 1) << args.back();
    }
}

// Both errors come up before a command is known. The whole text is compared, so a prefix such as
// "zylvndhal-cli: : " with an empty command name would fail.
TEST(CommandLineTest, MessageBeforeTheCommandNamesNoEmptyCommand) {
    const CliResult option = runCli(nullptr, {"--bogus"});
    EXPECT_EQ(option.status, 2);
    EXPECT_EQ(option.err, "zylvndhal-cli: unknown option \"--bogus\" (see zylvndhal-cli --help)\n");
    const CliResult instance = runCli(nullptr, {"-i"});
    EXPECT_EQ(instance.status, 2);
    EXPECT_EQ(instance.err, "zylvndhal-cli: -i needs an instance name\n");
}

// The service process reports the same text (host/service), so the two can be compared.
TEST(CommandLineTest, VersionIsTheServicesTextAnywhereBeforeDashDash) {
    // The tool's JSON is compared as text, so it has to match dump() in key order and spacing and
    // end with one newline.
    const std::string json =
            nlohmann::json{{"program", "zylvndhal-cli"}, {"version", ZYL_VERSION_TEXT}}.dump() +
            "\n";
    const std::string text = std::string("zylvndhal-cli ") + ZYL_VERSION_TEXT + "\n";
    // --json works on either side of --version and also after a command name. Behind "--" it is an
    // ordinary argument, so the last case gets the plain text.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
            {{"--version"}, text},
            {{"-q", "--version"}, text},
            {{"ping", "--version"}, text},
            {{"--json", "--version"}, json},
            {{"--version", "--json"}, json},
            {{"ping", "--version", "--json"}, json},
            {{"--version", "--", "--json"}, text},
    };
    for (const auto& [args, expected] : cases) {
        const CliResult result = runCli(nullptr, args);
        EXPECT_EQ(result.status, 0) << testing::PrintToString(args);
        EXPECT_EQ(result.out, expected) << testing::PrintToString(args);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.connections, 0);
    }
}

TEST(CommandLineTest, OptionsGoBeforeOrAfterTheCommandAndDashDashEndsThem) {
    auto service = android::sp<MockZylvndhal>(new MockZylvndhal);
    // Behind "--", "-odd" arrives as data, and the missing second argument becomes an empty
    // string. The answer -1 is what turns into exit status 1 below.
    EXPECT_CALL(*service, set_vnd_data(hidl_string("-odd"), hidl_string("")))
            .WillOnce([](auto, auto) { return Return<int32_t>(-1); });
    EXPECT_CALL(*service, update_vendor_dropbox(hidl_string("/a"), true))
            .Times(2)
            .WillRepeatedly([](auto, auto) { return Return<int32_t>(0); });

    EXPECT_EQ(runCli(service, {"set-vnd-data", "--", "-odd"}).status, 1);
    const CliResult after = runCli(service, {"mkdir", "/a", "--json"});
    // The connect callback of runCli ignores the global options, so "-i other" still reaches this
    // mock; what counts is that "other" is taken as the option's value and not as the command.
    const CliResult before = runCli(service, {"--json", "-i", "other", "mkdir", "/a"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(nlohmann::json::parse(after.out)["command"], "mkdir");
}

TEST(CommandLineTest, AliasRunsTheSameCommand) {
    auto service = android::sp<MockZylvndhal>(new MockZylvndhal);
    // Both spellings have to arrive as the same call, hence two calls with equal arguments. The
    // two command lines may run in either order, which changes nothing as the mock answers both
    // alike.
    EXPECT_CALL(*service, update_vendor_dropbox(hidl_string("/t"), false))
            .Times(2)
            .WillRepeatedly([](auto, auto) { return Return<int32_t>(0); });
    EXPECT_EQ(runCli(service, {"rm", "/t"}).out, runCli(service, {"rmtree", "/t"}).out);
}

TEST(CommandLineTest, UsageErrorInJsonModeIsOneObject) {
    const CliResult result = runCli(nullptr, {"--json", "mkdir"});
    EXPECT_EQ(result.status, 2);
    // parse() throws on anything after the object, so this also shows that stdout holds a single
    // JSON value. The error moves into it and stderr stays empty.
    const auto json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["exit_status"], 2);
    EXPECT_THAT(json["error"].get<std::string>(), HasSubstr("usage: mkdir PATH"));
    EXPECT_TRUE(json["calls"].empty());
    EXPECT_TRUE(result.err.empty());
}

}  // namespace
}  // namespace zyltest
