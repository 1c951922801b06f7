// Every subcommand of the real zylvndhal-cli against the real service
// process, inside the device sandbox: the exit status and message of its
// success and of its failure.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <hidl/SocketTransport.h>
#include <hidl/transport/Wire.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "CliProcess.h"
#include "Files.h"
#include "PushTurn.h"
#include "ServiceProcess.h"

namespace zyltest {
namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Socket directory shared by the service and the tool; both learn of it through HIDL_SOCKET_DIR,
// which SetUp exports.
constexpr char kSocketDir[] = "/tmp/hidl";
constexpr char kDescriptor[] = "vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal";

std::string socketOf(const std::string& instance) {
    return std::string(kSocketDir) + "/" + kDescriptor + "-" + instance;
}
constexpr char kVersionFile[] = "/vendor/firmware_mnt/verinfo/ver_info.txt";

// Bytes that differ from one page to the next, so that a page out of place shows.
std::string patterned(size_t size) {
    // The second term is what tells pages apart. 4096 * 7 is a multiple of 256, so i * 7 alone
    // would repeat exactly on each 4096-byte page; with i / 4093 added, byte 0 is 0 and byte 4096
    // is 1.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    return bytes;
}

// Turns a path as given to the tool, such as /shared/a, into the place on disk where the test can
// look for the result itself.
std::string dropbox(const std::string& path) {
    return std::string(kRoot) + path;
}

// Gives each test a service process of its own, serving the instance "default". Counters and files
// changed through one service process are therefore checked against calls that the same test made.
class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDirs(kSocketDir);
        // Set before the service starts, and inherited by the tool as well, because CliProcess
        // passes the current environment on. A test that changes it must put it back before it
        // runs the tool against the default service again.
        setenv("HIDL_SOCKET_DIR", kSocketDir, 1);
        mService = std::make_unique<ServiceProcess>(std::vector<std::string>{});
        // Without this wait a tool started at once could find no socket yet and fail with status
        // 3.
        ASSERT_TRUE(mService->waitUntilServing("default")) << mService->err();
    }

    // Waits for the process after the signal, so that what follows meets a service that has ended
    // rather than one still shutting down.
    void stopService() {
        mService->signal(SIGTERM);
        mService->wait();
    }

    std::unique_ptr<ServiceProcess> mService;
};

// One run of the tool with what must hold before and after it. Fields are filled by position in
// kCases, so a new field in the middle shifts the rows there.
struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    // Runs once the service is serving, so it may call the tool itself as well as prepare files.
    // May be null.
    std::function<void()> before;
    int status;
    // An empty text is found in any output, so such a row checks nothing about stdout.
    std::string out;  // part of stdout
    std::string err;  // part of stderr; empty: stderr stays empty
    // Looks at the effect on disk. It runs even when the status or the messages were wrong, since
    // those checks do not end the test. May be null.
    std::function<void()> after;
};

// GoogleTest finds this by argument-dependent lookup and names the case with it; otherwise it
// would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SubcommandTest : public EndToEndTest, public ::testing::WithParamInterface<Case> {};

// Runs the preparation, the tool and the follow-up check in that order, all against the service
// that the fixture has just started.
TEST_P(SubcommandTest, ExitStatusAndMessage) {
    const Case& c = GetParam();
    if (c.before) c.before();
    const CliResult result = runCliProcess(c.args, c.input);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    // Stricter than for stdout: a row without an error text demands a silent stderr, so a stray
    // warning fails a successful command.
    if (c.err.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        // The message must name the command, taken from the first argument. A row that expects an
        // error therefore has to begin with the command and put options such as -i after it.
        EXPECT_THAT(result.err, StartsWith("zylvndhal-cli: " + c.args[0] + ": "));
        EXPECT_THAT(result.err, HasSubstr(c.err));
    }
    if (c.after) c.after();
}

// The statuses sort the failures: 0 is success, 1 an answer from the service that means failure, 2
// a command line or input file that the tool turns down, and 3 a service that it cannot reach.
// Sizes in the expected lines follow from the inputs: (1 << 20) + 5 patterned bytes are the
// 1048581 of WriteFromFile, and the 7 bytes of "payload" travel in an 11-byte record. Inputs with
// a zero byte are built with an explicit length, as a plain literal would stop at it.
const std::vector<Case> kCases = {
        {"MkdirMakes",
         {"mkdir", "/shared/a"},
         "",
         nullptr,
         0,
         "update_vendor_dropbox(\"/shared/a\", true) -> 0\n",
         "",
         [] { EXPECT_TRUE(isDirectory(dropbox("/shared/a"))); }},
        {"MkdirWithoutParent",
         {"mkdir", "/no/parent"},
         "",
         nullptr,
         1,
         "-> -1\n",
         "update_vendor_dropbox answered -1; the parent directory must exist",
         nullptr},
        {"RmtreeRemoves",
         {"rmtree", "/shared/t"},
         "",
         [] { writeFile((makeDirs(dropbox("/shared/t/u")), dropbox("/shared/t/u/f")), "x"); },
         0,
         "update_vendor_dropbox(\"/shared/t\", false) -> 0\n",
         "",
         [] { EXPECT_FALSE(exists(dropbox("/shared/t"))); }},
        {"RmtreeRefusedPath",
         {"rmtree", "/shared/../x"},
         "",
         nullptr,
         2,
         "",
         "PATH \"/shared/../x\" holds \"..\"; the service refuses every such path",
         nullptr},
        {"WriteFromStdin",
         {"write", "/shared/w.bin"},
         std::string("a\0b", 3),
         nullptr,
         0,
         "write_data_to_vendor_dropbox(\"/shared/w.bin\", \"3 bytes\", 3) -> true\n",
         "",
         [] { EXPECT_EQ(readFile(dropbox("/shared/w.bin")), std::string("a\0b", 3)); }},
        {"WriteFromFile",
         {"write", "/shared/f.bin", "/tmp/f"},
         "",
         [] { writeFile("/tmp/f", patterned((1 << 20) + 5)); },
         0,
         "write_data_to_vendor_dropbox(\"/shared/f.bin\", \"1048581 bytes\", 1048581) -> true\n",
         "",
         [] { EXPECT_EQ(readFile(dropbox("/shared/f.bin")), patterned((1 << 20) + 5)); }},
        {"WriteIntoMissingDirectory",
         {"write", "/none/w.bin", "-"},
         "data",
         nullptr,
         1,
         "",
         "write_data_to_vendor_dropbox answered false; its directory must exist",
         nullptr},
        {"PushStores",
         {"push", "/shared/p.bin", "/tmp/p"},
         "",
         [] { writeFile("/tmp/p", std::string(1 << 20, 'q')); },
         0,
         "configure(\"1048576-byte queue\") -> true\nrequest_read(\"/shared/p.bin\", 1048576) -> "
         "true\n",
         "",
         [] { EXPECT_EQ(readFile(dropbox("/shared/p.bin")), std::string(1 << 20, 'q')); }},
        {"PushIntoMissingDirectory",
         {"push", "/none/p.bin", "/tmp/p"},
         "",
         [] { writeFile("/tmp/p", "x"); },
         1,
         "configure(\"1-byte queue\") -> true\n",
         "request_read answered false; its directory must exist",
         nullptr},
        {"SetpropWrites",
         {"setprop", "/shared/prop", "7"},
         "",
         nullptr,
         0,
         "update_property(\"/shared/prop\", 7) -> 0\n",
         "",
         [] { EXPECT_EQ(readFile(dropbox("/shared/prop")), "7"); }},
        {"SetpropIntoMissingDirectory",
         {"setprop", "/none/prop", "1"},
         "",
         nullptr,
         1,
         "",
         "update_property answered -1",
         nullptr},
        {"BuildIdReported",
         {"build-id"},
         "",
         [] {
             // The values hold the separators on purpose. In the answer a ":" or "|" inside a
             // value is doubled and a single "|" stands between the values: a:b|c and m|1 become
             // a::b||c|m||1, which is 12 characters, the expected len.
             writeFile(kVersionFile,
                       "  \"apps_vendor\": \"a:b|c\",\n  \"Meta_Build_ID\": \"m|1\",\n");
         },
         0,
         "get_vnd_data(\"BUILDID\") -> len=12 data=\"a::b||c|m||1\"\n",
         "",
         nullptr},
        {"BuildIdWithoutVersionFile",
         {"build-id"},
         "",
         nullptr,
         1,
         "",
         "get_vnd_data answered len=-1 data=\"\"; nothing reported: "
         "/vendor/firmware_mnt/verinfo/ver_info.txt is missing",
         nullptr},
        {"StatusOfAStartedModule",
         {"status", "4"},
         "",
         [] {
             // A separate run of the tool starts the module, so the status asked for afterwards
             // has to come from state that the service keeps between connections.
             EXPECT_EQ(runCliProcess({"module-start", "4"}).status, 0);
         },
         0,
         "get_vnd_data(\"status;4\") -> len=",
         "",
         nullptr},
        {"StatusOfNoNumber",
         {"status", "x"},
         "",
         nullptr,
         2,
         "",
         "MODULE \"x\" is not a module number",
         nullptr},
        {"CampStart",
         {"camp-start", "SN7", "gps", "wifi"},
         "",
         nullptr,
         0,
         "set_vnd_data(\"startCamp\", \"SN7;gps,wifi\") -> 0\n",
         "",
         nullptr},
        {"CampStopBadCollector",
         {"camp-stop", "SN7", "g,ps"},
         "",
         nullptr,
         2,
         "",
         "COLLECTOR \"g,ps\" may not hold \";\" or \",\"",
         nullptr},
        {"ModuleStop",
         {"module-stop", "4"},
         "",
         nullptr,
         0,
         "set_vnd_data(\"stopModuleCamp\", \"4\") -> 0\n",
         "",
         nullptr},
        {"ModuleStartBadNumber",
         {"module-start", "4a"},
         "",
         nullptr,
         2,
         "",
         "MODULE \"4a\" is not a module number",
         nullptr},
        {"NetstatsSpools",
         {"netstats"},
         "payload",
         nullptr,
         0,
         "set_vnd_data(\"ZYLNETSTATS\", \"11-byte record (7-byte payload)\") -> 0\n",
         "",
         [] { EXPECT_EQ(readFile(dropbox("/shared/1503/nwstats.tmp")), "payload"); }},
        {"NetstatsWithoutSpoolDirectory",
         {"netstats", "-"},
         "payload",
         [] {
             // Removes the spool directory through the service. Checking the status here separates
             // a failed preparation from the failure that the case is about.
             EXPECT_EQ(runCliProcess({"rmtree", "/shared/1503"}).status, 0);
         },
         1,
         "",
         "set_vnd_data answered -1; the spool directory /data/vendor/pomu/shared/1503 must exist",
         nullptr},
        {"RawGetOfNothing",
         {"get-vnd-data", ""},
         "",
         nullptr,
         1,
         "",
         "get_vnd_data answered len=-1 data=\"\"; nothing reported for this command",
         nullptr},
        {"RawSetRefused",
         {"set-vnd-data", "ZYLNETSTATS", "abc"},
         "",
         nullptr,
         1,
         "",
         "set_vnd_data answered -1",
         nullptr},
        {"Ping", {"ping"}, "", nullptr, 0, "ping() -> round_trip_ms=", "", nullptr},
        {"PingOtherInstance",
         {"ping", "-i", "other"},
         "",
         nullptr,
         3,
         "",
         "no service vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal/other at /tmp/hidl/",
         nullptr},
        {"Info",
         {"info"},
         "",
         nullptr,
         0,
         "interfaceChain() -> [\"vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal\","
         "\"android.hidl.base@1.0::IBase\"]\n",
         "",
         nullptr},
        {"InfoOfBadInstanceName",
         {"info", "--instance", "../x"},
         "",
         nullptr,
         2,
         "",
         "instance \"../x\": ",
         nullptr},
        {"List", {"list"}, "", nullptr, 0, "default pid=", "", nullptr},
        {"WriteOfAMissingFile",
         {"write", "/shared/w.bin", "/tmp/none"},
         "",
         nullptr,
         2,
         "",
         "cannot open /tmp/none: No such file or directory",
         [] { EXPECT_FALSE(exists(dropbox("/shared/w.bin"))); }},
        {"UnknownCommand", {"frob"}, "", nullptr, 2, "", "unknown command \"frob\"", nullptr},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Subcommands, SubcommandTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// Compares the version with the length in the recorded call, which ties the printed text to the
// answer it came from. The regex has to match the whole string: 1.0.0, a literal plus sign and at
// least one more character.
TEST_F(EndToEndTest, VersionIsWhatTheServiceProcessReports) {
    const CliResult result = runCliProcess({"--json", "version"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    const std::string version = json["version"];
    EXPECT_THAT(version, MatchesRegex("1\\.0\\.0\\+.+"));
    EXPECT_EQ(json["calls"][0]["answer"]["len"], static_cast<int>(version.size()));
}

// A script must not take lost output for an answer.
TEST_F(EndToEndTest, OutputThatCannotBeWrittenIsAFailure) {
    // Covers plain text, JSON, a dump and the help text. Writes to /dev/full fail with ENOSPC,
    // while stderr still goes to its own file and can be checked.
    const std::vector<std::vector<std::string>> commandLines = {
            {"version"}, {"--json", "version"}, {"debug"}, {"--help"}};
    for (const auto& args : commandLines) {
        const CliResult result = runCliProcess(args, "", "/dev/full");
        EXPECT_EQ(result.status, 4) << args.back();
        EXPECT_THAT(result.err, HasSubstr("zylvndhal-cli: cannot write the standard output: No "
                                          "space left on device\n"))
                << args.back();
    }
    // Two failures meet here: the service answers -1 for the missing parent, and the line
    // reporting it cannot be written. Status 1 must win over 4.
    const CliResult refused = runCliProcess({"mkdir", "/missing/parent"}, "", "/dev/full");
    EXPECT_EQ(refused.status, 1) << "the service's answer stays the exit status";
}

TEST_F(EndToEndTest, InfoNamesTheServiceProcess) {
    const CliResult result = runCliProcess({"--json", "info"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    // The service runs in this sandbox's pid namespace, so the pids agree.
    EXPECT_EQ(json["pid"], mService->pid());
    // One hash for each interface in the chain: the service's own and IBase.
    EXPECT_EQ(json["hash_chain"].size(), 2u);
    // Who answers at the socket, as the kernel saw it connect.
    EXPECT_EQ(json["peer"]["pid"], mService->pid());
    // The service is a child of the test, so it runs under the test's own user and group.
    EXPECT_EQ(json["peer"]["uid"], getuid());
    EXPECT_EQ(json["peer"]["gid"], getgid());

    const CliResult text = runCliProcess({"info"});
    EXPECT_THAT(text.out, HasSubstr("served by pid " + std::to_string(mService->pid()) + ", uid " +
                                    std::to_string(getuid())));
}

// From a pid namespace of its own the tool cannot see the service's pid.
TEST_F(EndToEndTest, InfoSaysWhenTheServiceIsInAnotherPidNamespace) {
    // Differs from the 0 and 1 that the client returns below, so that the parent can tell "cannot
    // be tried here" from a wrong answer.
    constexpr int kNoPidNamespace = 77;
    const int status = waitClient(forkClient([] {
        // unshare moves only children made later into the new namespace, not the caller. The tool,
        // spawned next, is inside it while the service stays outside, and the kernel then gives
        // the peer's pid as 0. Doing this in a forked client keeps the test process itself
        // unaffected.
        if (unshare(CLONE_NEWPID) != 0) return kNoPidNamespace;
        const CliResult text = runCliProcess({"info"});
        if (text.out.find("served by pid 0 (another pid namespace), uid ") != std::string::npos) {
            return 0;
        }
        // The parent sees just an exit status, so the output is printed here to explain a failure.
        std::cerr << text.out << text.err;
        return 1;
    }));
    if (status == kNoPidNamespace) GTEST_SKIP() << "no new pid namespace can be made here";
    EXPECT_EQ(status, 0);
}

TEST_F(EndToEndTest, ListShowsEachInstanceWithItsProcessAndSocket) {
    // Runs beside the fixture's service in the same socket directory, under another instance name.
    ServiceProcess second({"--instance", "second"});
    ASSERT_TRUE(second.waitUntilServing("second")) << second.err();
    const CliResult result = runCliProcess({"--json", "list"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The entries are compared by index, so the test also fixes the order: default before second.
    const auto instances = nlohmann::json::parse(result.out)["instances"];
    ASSERT_EQ(instances.size(), 2u) << result.out;
    EXPECT_EQ(instances[0]["instance"], "default");
    EXPECT_EQ(instances[0]["pid"], mService->pid());
    EXPECT_EQ(instances[0]["socket"], socketOf("default"));
    EXPECT_EQ(instances[1]["instance"], "second");
    EXPECT_EQ(instances[1]["pid"], second.pid());

    const CliResult text = runCliProcess({"list"});
    EXPECT_THAT(text.out, HasSubstr("second pid=" + std::to_string(second.pid()) +
                                    " uid=" + std::to_string(getuid()) +
                                    " socket=" + socketOf("second") + "\n"));
    second.signal(SIGTERM);
    second.wait();
}

TEST_F(EndToEndTest, DebugPrintsTheServicesDump) {
    // The "--" ends the tool's own options, so --help goes to the service's dump instead of
    // printing the help of the tool.
    const CliResult help = runCliProcess({"debug", "--", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_THAT(help.out, HasSubstr(texts::kDebugHelp));
}

TEST_F(EndToEndTest, StatsShowsTheServicesFigures) {
    // Makes one call of a known method, so the figures below can be exact: 1 for
    // update_vendor_dropbox and 0 for a method that nobody called. The runs of stats themselves do
    // not change either count.
    ASSERT_EQ(runCliProcess({"mkdir", "/shared/1503/stats"}).status, 0);
    const CliResult json = runCliProcess({"--json", "stats"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json figures = nlohmann::json::parse(json.out)["stats"];
    EXPECT_EQ(figures["methods"]["update_vendor_dropbox"]["calls"], 1);
    EXPECT_EQ(figures["methods"]["write_data_to_vendor_dropbox"]["calls"], 0);
    EXPECT_TRUE(figures["dropbox"].contains("free_bytes"));
    const CliResult text = runCliProcess({"stats"});
    ASSERT_EQ(text.status, 0) << text.err;
    // rfind with position 0 can match at the start only, so this is a prefix test: nothing may
    // come before the uptime line.
    EXPECT_EQ(text.out.rfind(texts::kStatsUptime, 0), 0u) << "the figures alone: " << text.out;
    EXPECT_THAT(text.out, HasSubstr("update_vendor_dropbox"));
    EXPECT_THAT(text.out, HasSubstr(texts::kCallersColumn));
    EXPECT_THAT(text.out, HasSubstr("dropbox: "));
    // The version belongs to the full dump; its absence shows that stats prints the figures
    // without the rest.
    EXPECT_THAT(text.out, Not(HasSubstr(texts::kDumpVersionText)));
    const CliResult metrics = runCliProcess({"stats", "--openmetrics"});
    EXPECT_EQ(metrics.status, 0) << metrics.err;
    EXPECT_THAT(metrics.out,
                HasSubstr("zylvndhal_method_calls_total{method=\"update_vendor_dropbox\"} 1\n"));
}

TEST_F(EndToEndTest, StatsHistogramDrawsAMethodsLatencies) {
    // With a single call recorded, one bar must hold everything, hence "1 (100.0 %)" below. A
    // second call here would change both the count and the share.
    ASSERT_EQ(runCliProcess({"mkdir", "/shared/1503/stats"}).status, 0);
    const CliResult drawn = runCliProcess({"stats", "--histogram", "update_vendor_dropbox"});
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_EQ(drawn.out.rfind("update_vendor_dropbox: 1 calls (p50 ", 0), 0u) << drawn.out;
    EXPECT_THAT(drawn.out, HasSubstr("| 1 (100.0 %)\n"));
    const CliResult unknown = runCliProcess({"stats", "--histogram", "nope"});
    // An unknown method counts as a usage error, not as an answer from the service, and the
    // message lists the names that would work.
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, HasSubstr("no method \"nope\"; the methods: update_vendor_dropbox"));
}

// Without a terminal each frame follows the one before; the second frame's
// rates are those of the calls made between the two.
TEST_F(EndToEndTest, StatsWatchDrawsFramesWithRatesSinceTheDrawBefore) {
    RunningCli watch({"stats", "--watch", "0.5"}, {});
    // The first frame must be out before the mkdir, so that the call counts as new in a later
    // frame instead of being part of the starting figures.
    ASSERT_TRUE(watch.waitForOut("service: up ", 1));
    ASSERT_EQ(runCliProcess({"mkdir", "/shared/1503/watched"}).status, 0);
    // Frames are appended to one file, so the third heading proves that the second frame is there
    // in full. Stopping at the second heading could cut off its table.
    ASSERT_TRUE(watch.waitForOut("service: up ", 3));
    // The watch does not end by itself within the test. Its status is not checked, only what it
    // had printed until then.
    kill(watch.pid(), SIGTERM);
    const CliResult result = watch.wait();
    // Stdout is a file here, so no escape sequences for redrawing may appear.
    EXPECT_THAT(result.out, Not(HasSubstr("\033[")));
    EXPECT_THAT(result.out, HasSubstr("rates and p99 over the last 0.5 s"));
    // The count is fixed at 1, while the rate and the last figure depend on timing and may be any
    // number.
    EXPECT_THAT(result.out, ContainsRegex("update_vendor_dropbox +1 +[0-9.]+ +0.0 +[0-9.]+\n"));
}

TEST_F(EndToEndTest, StoppedServiceIsNoLongerListedOrReached) {
    stopService();
    const CliResult listed = runCliProcess({"--json", "list"});
    // An empty list is a failure for scripts too, yet the JSON stays parseable, with an empty
    // array. In text mode stdout stays empty and the reason goes to stderr.
    EXPECT_EQ(listed.status, 3) << listed.err;
    EXPECT_TRUE(nlohmann::json::parse(listed.out)["instances"].empty());
    const CliResult text = runCliProcess({"list"});
    EXPECT_EQ(text.status, 3);
    EXPECT_EQ(text.out, "");
    EXPECT_EQ(text.err, std::string("zylvndhal-cli: list: no instance of ") + kDescriptor +
                                " answers in /tmp/hidl\n");

    const CliResult ping = runCliProcess({"ping"});
    EXPECT_EQ(ping.status, 3);
    EXPECT_THAT(ping.err, HasSubstr("zylvndhal-cli: ping: no service "));
}

TEST_F(EndToEndTest, ServiceKilledDuringTheSessionIsATransportFailure) {
    writeFile("/tmp/big", std::string(8 << 20, 'z'));
    // Shows that the service could be reached before the kill, so the failure below is due to its
    // death.
    ASSERT_EQ(runCliProcess({"ping"}).status, 0);
    // SIGKILL gives the service no chance to remove its socket file. The push therefore starts
    // with the file in place and nobody behind it, unlike after the orderly stop in the test
    // above.
    mService->signal(SIGKILL);
    mService->wait();
    const CliResult result = runCliProcess({"push", "/shared/big", "/tmp/big"});
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(result.err, HasSubstr("zylvndhal-cli: push: "));
}

// A socket the tool may not open is no missing service: the message says
// which socket, why, and what to do.
TEST_F(EndToEndTest, SocketItMayNotOpenIsNamedAsSuch) {
    // A listening socket without a service behind it is enough: the tool is to be stopped by the
    // file mode before a byte is exchanged.
    android::base::unique_fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = socketOf("denied");
    // The structure is zeroed and one byte is left over, so the path stays terminated. It has to
    // fit into sun_path, 108 bytes on Linux; this one takes 63.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener.get(), 4), 0);
    // On Linux, connecting to a Unix socket needs write permission on its file. Mode 0 takes that
    // from the owner as well.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    RunningCli::Options options;
    // Root would pass over mode 0, so the child gives up the capabilities for that before it
    // becomes the tool.
    options.obeyFileModes = true;
    RunningCli cli({"-i", "denied", "ping"}, options);
    const CliResult result = cli.wait();
    // 126 comes from the child between fork and exec, not from the tool, whose own statuses in
    // these tests differ from it.
    if (result.status == 126) GTEST_SKIP() << "cannot drop the capabilities that pass file modes";
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_THAT(result.err, StartsWith("zylvndhal-cli: ping: may not open the socket " + path +
                                       " of " + kDescriptor + "/denied: "));
    EXPECT_THAT(result.err, HasSubstr("Permission denied"));
    EXPECT_THAT(result.err, HasSubstr("run zylvndhal-cli as one of them"));
    EXPECT_THAT(result.err, Not(HasSubstr("no service")));
    // One line: the transport's own note on the refused connection is not shown.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // Who may: the service's user and group, as the socket's owner shows them.
    // By name where the user and group have one, with how to join the group.
    const passwd* user = getpwuid(getuid());
    const group* team = getgrgid(getgid());
    ASSERT_NE(user, nullptr);
    ASSERT_NE(team, nullptr);
    // Built from the test's own ids, because the test created the socket and so owns it. The text
    // is shared by the ping and list checks below.
    const std::string whom = std::string("it lets in only user ") + user->pw_name + " (uid " +
                             std::to_string(getuid()) + ") and group " + team->gr_name + " (gid " +
                             std::to_string(getgid()) +
                             ") (the service's user and group): run zylvndhal-cli";
    EXPECT_THAT(result.err, HasSubstr(whom));
    const std::string join = std::string(" as one of them, or as root, or add ") + user->pw_name +
                             " to the group (usermod -aG " + team->gr_name + " " + user->pw_name +
                             ", then log in again)";
    EXPECT_THAT(result.err, HasSubstr(join));

    // list says the same of it, beside the instances that answer, and
    // without them fails with that sentence instead of "no instance".
    const std::string denial = "may not open the socket " + path + " of " + kDescriptor +
                               "/denied: Permission denied; " + whom;
    // The temporary object lives until the end of the statement, so wait() has reaped the child
    // before the destructor runs. One unreachable instance must not spoil the listing: the status
    // stays 0 and the default service is still shown.
    const CliResult beside = RunningCli({"list"}, options).wait();
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_THAT(beside.out, StartsWith("default pid="));
    EXPECT_EQ(beside.err, "zylvndhal-cli: list: " + denial + join + "\n");
    // From here on the denied socket is the only candidate left, which turns the note on stderr
    // into the reason for status 3.
    stopService();
    const CliResult alone = RunningCli({"list"}, options).wait();
    EXPECT_EQ(alone.status, 3);
    EXPECT_EQ(alone.err, "zylvndhal-cli: list: " + denial + join + "\n");
    const CliResult json = RunningCli({"--json", "list"}, options).wait();
    EXPECT_EQ(json.status, 3);
    // In JSON the refused instances have an array of their own, so a script can tell "not allowed"
    // from "not there".
    const auto denied = nlohmann::json::parse(json.out)["denied"];
    ASSERT_EQ(denied.size(), 1u) << json.out;
    EXPECT_EQ(denied[0]["instance"], "denied");
    EXPECT_THAT(denied[0]["error"].get<std::string>(), StartsWith(denial));
}

// Anyone may swap the socket in a directory that group or others may write:
// the tool refuses it and says what to change.
TEST_F(EndToEndTest, SocketDirectoryOthersMayWriteIsRefused) {
    struct stat before = {};
    ASSERT_EQ(stat(kSocketDir, &before), 0);
    // chmod is not subject to the umask, so the directory is writable by group and others whatever
    // the umask is.
    ASSERT_EQ(chmod(kSocketDir, 0777), 0);
    const CliResult result = runCliProcess({"ping"});
    // Put back before the checks, so the directory has its old mode whatever they find. The mask
    // keeps the permission bits and drops the file type: 040755 becomes 0755.
    ASSERT_EQ(chmod(kSocketDir, before.st_mode & 07777), 0);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("unsafe socket directory " + std::string(kSocketDir)));
    EXPECT_THAT(result.err, HasSubstr("chmod go-w"));
    EXPECT_THAT(result.err, Not(HasSubstr("no service")));
}

// A directory that another uid made where anyone may make one could be that
// user's trap: the tool refuses it, names it and says what would make it trusted.
TEST_F(EndToEndTest, SocketDirectoryAnotherUidMadeInTmpIsRefused) {
    // A directory anyone may write, as /tmp is on a host.
    const std::string anyone = "/tmp/anyone";
    ASSERT_EQ(mkdir(anyone.c_str(), 0755), 0) << strerror(errno);
    // mkdir would filter the mode through the umask, so the open permissions and the sticky bit
    // are set in a second step.
    ASSERT_EQ(chmod(anyone.c_str(), 01777), 0) << strerror(errno);
    const std::string other = anyone + "/hidl";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0) << strerror(errno);
    // Giving a directory away takes a privilege that the test may lack; it is then skipped, as the
    // tool would see a directory of its own user.
    if (chown(other.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "cannot give a directory to another uid: " << strerror(errno);
    }
    // Points just this one run at the foreign directory. The variable is restored before the
    // checks, so a failing one cannot leave it behind.
    setenv("HIDL_SOCKET_DIR", other.c_str(), 1);
    const CliResult result = runCliProcess({"ping"});
    setenv("HIDL_SOCKET_DIR", kSocketDir, 1);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_THAT(result.err, StartsWith("zylvndhal-cli: ping: refusing "));
    EXPECT_THAT(result.err,
                HasSubstr("untrusted socket directory " + other + ": it is owned by uid 65534"));
    // The way out that the message has to offer: naming the uid that is expected to own the
    // service's directory.
    EXPECT_THAT(result.err, HasSubstr("HIDL_SERVICE_UID"));
    EXPECT_THAT(result.err, Not(HasSubstr("no service")));
}

// Refuses every connection as a service does beyond its limits: a refusal
// frame that names the limit, then the close.
class RefusingSocket {
  public:
    // Binds and listens before the thread starts, so a client can connect as soon as the
    // constructor returns; the kernel queues it until the accept.
    explicit RefusingSocket(const std::string& path) {
        mListener.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(mListener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(listen(mListener.get(), 16), 0);
        mAcceptor = std::thread([this] {
            const std::string limit = "64 connections from this process";
            // The frame is the header followed by the text, with the text's length in payloadSize:
            // 32 bytes for this limit. The header goes out as its raw bytes, in the layout that
            // the transport on the same machine uses.
            android::hardware::details::FrameHeader header;
            header.code = android::hardware::details::kRefusalCode;
            header.payloadSize = static_cast<uint32_t>(limit.size());
            const std::string bytes =
                    std::string(reinterpret_cast<const char*>(&header), sizeof(header)) + limit;
            // Serves one client after another. The descriptor closes at the end of each turn,
            // which gives the client the end of the connection right after the refusal.
            for (;;) {
                android::base::unique_fd connection(
                        accept4(mListener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                // accept4 fails once the destructor has shut the listener down, and that is how
                // the thread ends.
                if (connection < 0) return;
                // A client that has already gone would otherwise raise SIGPIPE and end the whole
                // test process.
                send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
        });
    }
    ~RefusingSocket() {
        ::shutdown(mListener.get(), SHUT_RDWR);
        // The shutdown above wakes the blocked accept4. The join must come before the members are
        // destroyed: the thread still uses mListener, and destroying a joinable std::thread
        // terminates the program.
        mAcceptor.join();
    }

  private:
    android::base::unique_fd mListener;
    std::thread mAcceptor;
};

TEST_F(EndToEndTest, AConnectionTheServiceRefusesNamesTheLimit) {
    // Stands beside the real default service under an instance name of its own, so the tool picks
    // it by -i alone.
    RefusingSocket refusing(socketOf("refusing"));
    const CliResult result = runCliProcess({"-i", "refusing", "ping"});
    EXPECT_EQ(result.status, 3) << result.err;
    // Compared in full, so the payload of the refusal must arrive unshortened and nothing else may
    // be printed.
    EXPECT_EQ(result.err,
              "zylvndhal-cli: ping: refused by the service: 64 connections from this process; "
              "ping was not served\n");
}

TEST_F(EndToEndTest, WaitingInVainPrintsOnlyTheToolsMessageUnlessVerbose) {
    // Both wait at once, so the test waits for the service only once.
    RunningCli quietCli({"--wait", "-i", "absent", "ping"}, {});
    // Differs from the first by -v alone, so any extra output is due to that option.
    RunningCli verboseCli({"-v", "--wait", "-i", "absent", "ping"}, {});
    const CliResult quiet = quietCli.wait();
    const CliResult verbose = verboseCli.wait();
    const std::string message = std::string("zylvndhal-cli: ping: no service ") + kDescriptor +
                                "/absent at " + socketOf("absent") +
                                " (waited for it); is vendor.tevo.hardware.zylvndhal@1.0-service "
                                "running with this instance and HIDL_SOCKET_DIR?\n";
    EXPECT_EQ(quiet.status, 3);
    // Equality proves the silence: one note from the transport during the wait would fail it. The
    // verbose run below may hold such notes, but has to contain the same message too.
    EXPECT_EQ(quiet.err, message);
    EXPECT_EQ(verbose.status, 3);
    EXPECT_THAT(verbose.err, HasSubstr("cannot get"));
    EXPECT_THAT(verbose.err, HasSubstr(message));
}

// Typing into a tool that waits in silence would look like a hang.
TEST_F(EndToEndTest, CommandsReadingATerminalSaySo) {
    // Hides the outer Case inside this test; here a row is a command, the note it must print and
    // the path where the typed text ends up.
    struct Case {
        std::vector<std::string> args;
        std::string note;
        std::string stored;
    };
    for (const Case& c :
         std::vector<Case>{{{"write", "/shared/typed.txt"},
                            "zylvndhal-cli: write: reading standard input; end it with Ctrl-D",
                            "/shared/typed.txt"},
                           {{"netstats", "-"},
                            "zylvndhal-cli: netstats: reading standard input; end it with Ctrl-D",
                            "/shared/1503/nwstats.tmp"}}) {
        RunningCli::Options options;
        options.terminalInput = true;
        RunningCli cli(c.args, options);
        // The note has to appear before anything is typed, since it is meant for someone who does
        // not yet know that input is expected.
        ASSERT_TRUE(cli.waitForErr(c.note)) << c.args[0];
        // Byte 4 is Ctrl-D. It ends the input because it follows a newline; in the middle of a
        // line it would just hand over what was typed so far. The terminal consumes it, so the
        // stored text is "typed\n" without it.
        cli.type("typed\n\x04");
        const CliResult result = cli.wait();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(dropbox(c.stored)), "typed\n");
    }
}

class PushEndToEndTest : public EndToEndTest {
  protected:
    // A stopped process acts on SIGTERM only once it is continued, so this must happen before the
    // fixture's service is shut down.
    void TearDown() override {
        // A test may leave the service stopped.
        mService->signal(SIGCONT);
    }
};

TEST_F(PushEndToEndTest, InterruptEndsThePushWithAMessage) {
    writeFile("/tmp/big", std::string(8 << 20, 'i'));
    // The stopped service keeps the push inside its configure call.
    mService->signal(SIGSTOP);
    RunningCli cli({"push", "/shared/big", "/tmp/big"}, {});
    // Before its handler is in place, SIGINT would kill the tool outright: no message, and status
    // -1 instead of 130.
    ASSERT_TRUE(cli.waitUntilCatchingInterrupt());
    ASSERT_EQ(kill(cli.pid(), SIGINT), 0);
    const CliResult result = cli.wait();
    // The shell convention of 128 plus the signal number, with SIGINT being 2.
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.err, "zylvndhal-cli: push: interrupted; nothing was stored at /shared/big\n");
    // The service must run again before the ping below, which would otherwise wait for an answer.
    // That ping shows that the abandoned push did not stop it from serving.
    mService->signal(SIGCONT);
    EXPECT_FALSE(exists(dropbox("/shared/big")));
    EXPECT_EQ(runCliProcess({"ping"}).status, 0);
}

TEST_F(PushEndToEndTest, ServiceThatDiesDuringAPushIsReportedAsSuch) {
    writeFile("/tmp/big", std::string(8 << 20, 'd'));
    // Stopped, the service cannot answer configure, so the push is held in that call until the
    // kill. Without the stop a quick push might be over before it.
    mService->signal(SIGSTOP);
    RunningCli cli({"push", "/shared/big", "/tmp/big"}, {});
    ASSERT_TRUE(cli.waitUntilCatchingInterrupt());
    mService->signal(SIGKILL);
    mService->wait();
    const CliResult result = cli.wait();
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err,
              "zylvndhal-cli: push: the service died during configure; the call got no answer\n");
    // The call is printed without "->" and a result, since no answer came. The size is 8 << 20,
    // that is 8388608 bytes.
    EXPECT_THAT(result.out, HasSubstr("configure(\"8388608-byte queue\")\n"));
}

TEST_F(PushEndToEndTest, PushesToOneInstanceTakeTurns) {
    // While the test holds the turn, every push waits, and says so.
    const std::string lockPath = zylvndhal::cli::PushTurn::lockPath(socketOf("default"));
    // Takes the same lock file as the tool, creating it if no push has done so yet. Close-on-exec
    // matters: a flock lasts as long as any copy of the descriptor is open, so a copy left in one
    // of the pushes started below would keep the lock held after the reset.
    android::base::unique_fd held(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    ASSERT_GE(held.get(), 0);
    ASSERT_EQ(flock(held.get(), LOCK_EX), 0);
    constexpr int kPushes = 4;
    std::vector<std::unique_ptr<RunningCli>> pushes;
    for (int i = 0; i < kPushes; ++i) {
        const std::string file = "/tmp/push" + std::to_string(i);
        // Each file has its own letter and length, from 6291456 bytes of "a" to 6291459 bytes of
        // "d", so data from two pushes mixed together, cut short or swapped would show.
        writeFile(file, std::string((6 << 20) + i, static_cast<char>('a' + i)));
        pushes.push_back(std::make_unique<RunningCli>(
                std::vector<std::string>{"push", "/shared/p" + std::to_string(i), file},
                RunningCli::Options{}));
    }
    // All four must report that they wait before the lock is given up; otherwise a late starter
    // might find the turn free and never print the note.
    for (auto& push : pushes) {
        ASSERT_TRUE(
                push->waitForErr("zylvndhal-cli: push: waiting for another push to default "
                                 "to finish\n"));
    }
    // Closing the descriptor releases the lock and lets the first push begin.
    held.reset();
    // Results are collected in starting order, whatever order the pushes took their turns in; one
    // that finished early just waits to be reaped.
    for (int i = 0; i < kPushes; ++i) {
        const CliResult result = pushes[i]->wait();
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(readFile(dropbox("/shared/p" + std::to_string(i))),
                  std::string((6 << 20) + i, static_cast<char>('a' + i)));
    }
}

}  // namespace
}  // namespace zyltest
