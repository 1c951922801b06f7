// Every subcommand of the real zylvndhal-cli against the real service
// process, inside the device sandbox: the exit status and message of its
// success and of its failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "ServiceProcess.h"
#include "CliProcess.h"
#include "Files.h"

namespace zyltest {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr char kSocketDir[] = "/tmp/hidl";
constexpr char kVersionFile[] = "/vendor/firmware_mnt/verinfo/ver_info.txt";

std::string dropbox(const std::string& path) {
    return std::string(kRoot) + path;
}

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        makeDirs(kSocketDir);
        setenv("HIDL_SOCKET_DIR", kSocketDir, 1);
        mService = std::make_unique<ServiceProcess>(std::vector<std::string>{});
        ASSERT_TRUE(mService->waitUntilServing("default")) << mService->err();
    }

    void stopService() {
        mService->signal(SIGTERM);
        mService->wait();
    }

    std::unique_ptr<ServiceProcess> mService;
};

struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::function<void()> before;
    int status;
    std::string out;  // part of stdout
    std::string err;  // part of stderr; empty: stderr stays empty
    std::function<void()> after;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class SubcommandTest : public EndToEndTest, public ::testing::WithParamInterface<Case> {};

TEST_P(SubcommandTest, ExitStatusAndMessage) {
    const Case& c = GetParam();
    if (c.before) c.before();
    const CliResult result = runCliProcess(c.args, c.input);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    if (c.err.empty()) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_THAT(result.err, StartsWith("zylvndhal-cli: " + c.args[0] + ": "));
        EXPECT_THAT(result.err, HasSubstr(c.err));
    }
    if (c.after) c.after();
}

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
         1,
         "",
         "update_vendor_dropbox answered -1; the service refuses every path that holds \"..\"",
         nullptr},
        {"WriteFromStdin",
         {"write", "/shared/w.bin"},
         std::string("a\0b", 3),
         nullptr,
         0,
         "write_data_to_vendor_dropbox(\"/shared/w.bin\", \"3 bytes\", 3) -> true\n",
         "",
         [] { EXPECT_EQ(readFile(dropbox("/shared/w.bin")), std::string("a\0b", 3)); }},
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
         "MODULE x is not a module number",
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
         "COLLECTOR g,ps may not hold ';' or ','",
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
         "MODULE 4a is not a module number",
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
         3,
         "",
         "instance ../x: ",
         nullptr},
        {"List", {"list"}, "", nullptr, 0, "default\n", "", nullptr},
        {"UnknownCommand", {"frob"}, "", nullptr, 2, "", "unknown command frob", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Subcommands, SubcommandTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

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
    const std::vector<std::vector<std::string>> commandLines = {
            {"version"}, {"--json", "version"}, {"debug"}, {"--help"}};
    for (const auto& args : commandLines) {
        const CliResult result = runCliProcess(args, "", "/dev/full");
        EXPECT_EQ(result.status, 4) << args.back();
        EXPECT_THAT(result.err, HasSubstr("zylvndhal-cli: cannot write the standard output"))
                << args.back();
    }
    const CliResult refused = runCliProcess({"mkdir", "/missing/parent"}, "", "/dev/full");
    EXPECT_EQ(refused.status, 1) << "the service's answer stays the exit status";
}

TEST_F(EndToEndTest, InfoNamesTheServiceProcess) {
    const CliResult result = runCliProcess({"--json", "info"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto json = nlohmann::json::parse(result.out);
    // The service runs in this sandbox's pid namespace, so the pids agree.
    EXPECT_EQ(json["pid"], mService->pid());
    EXPECT_EQ(json["hash_chain"].size(), 2u);
}

TEST_F(EndToEndTest, DebugPrintsTheServicesDump) {
    const CliResult help = runCliProcess({"debug", "--", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_THAT(help.out, HasSubstr("usage: debug"));
}

TEST_F(EndToEndTest, StoppedServiceIsNoLongerListedOrReached) {
    stopService();
    const CliResult listed = runCliProcess({"--json", "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(nlohmann::json::parse(listed.out)["instances"].empty());

    const CliResult ping = runCliProcess({"ping"});
    EXPECT_EQ(ping.status, 3);
    EXPECT_THAT(ping.err, HasSubstr("zylvndhal-cli: ping: no service "));
}

TEST_F(EndToEndTest, ServiceKilledDuringTheSessionIsATransportFailure) {
    writeFile("/tmp/big", std::string(8 << 20, 'z'));
    ASSERT_EQ(runCliProcess({"ping"}).status, 0);
    mService->signal(SIGKILL);
    mService->wait();
    const CliResult result = runCliProcess({"push", "/shared/big", "/tmp/big"});
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(result.err, HasSubstr("zylvndhal-cli: push: "));
}

}  // namespace
}  // namespace zyltest
