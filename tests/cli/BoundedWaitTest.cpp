// The tool's waits for the service are bounded: a service that never
// answers, a dump that stalls, an instance that is not there yet or refuses
// the connection. The real tool against the real service process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "Files.h"
#include "Patience.h"
#include "RawPeer.h"
#include "ServiceProcess.h"

namespace zyltest {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kDescriptor[] = "vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal";

// The state letter of /proc/PID/stat ('T' once stopped).
char processState(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
}

class BoundedWaitTest : public ::testing::Test {
  protected:
    void SetUp() override { useTestSocketDir(); }

    void startService(std::vector<std::string> args = {}) {
        mService = std::make_unique<ServiceProcess>(std::move(args));
        ASSERT_TRUE(mService->waitUntilServing("default")) << mService->err();
    }

    // A stopped service still accepts connections (its backlog) and answers nothing. The
    // signal is waited for: a service not yet stopped could still answer.
    void stopService() {
        mService->signal(SIGSTOP);
        ASSERT_TRUE(eventually([this] { return processState(mService->pid()) == 'T'; }));
    }

    void TearDown() override {
        if (mService != nullptr) mService->signal(SIGCONT);
    }

    std::unique_ptr<ServiceProcess> mService;
};

struct SilentCase {
    std::string name;
    std::vector<std::string> args;
    std::string err;  // all of stderr
};

void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << c.name;
}

class SilentServiceTest : public BoundedWaitTest,
                          public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentServiceTest, EndsWithExitThreeAtTheTimeout) {
    startService();
    stopService();
    const CliResult result = runCliProcess(GetParam().args);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
        Commands, SilentServiceTest,
        ::testing::Values(SilentCase{"Ping",
                                     {"--timeout", "0.3", "ping"},
                                     "zylvndhal-cli: ping: no answer from the service in 0.3 s\n"},
                          SilentCase{"OptionAfterTheCommand",
                                     {"mkdir", "/shared/1503/x", "--timeout=0.2"},
                                     "zylvndhal-cli: mkdir: no answer from the service in 0.2 s\n"},
                          SilentCase{
                                  "Stats",
                                  {"stats", "--timeout", "0.2"},
                                  "zylvndhal-cli: stats: no answer from the service in 0.2 s\n"}),
        [](const auto& info) { return info.param.name; });

TEST_F(BoundedWaitTest, JsonTellsTheTimeoutInItsObject) {
    startService();
    stopService();
    const CliResult result = runCliProcess({"--json", "--timeout", "0.2", "build-id"});
    EXPECT_EQ(result.status, 3);
    const auto json = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(json.is_object()) << result.out;
    EXPECT_EQ(json["exit_status"], 3);
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["error"], "no answer from the service in 0.2 s");
}

TEST_F(BoundedWaitTest, StalledDumpEndsWithOneMarkerLine) {
    startService();
    stopService();
    const CliResult result = runCliProcess({"debug", "--timeout", "0.2"});
    EXPECT_EQ(result.status, 3);
    EXPECT_THAT(result.out, EndsWith("*** DUMP TIMEOUT (0.2 s) EXPIRED: the dump above is cut "
                                     "short ***\n"));
}

TEST_F(BoundedWaitTest, WaitReturnsOnceTheInstanceAnswers) {
    RunningCli cli({"wait", "--timeout", "60"}, {});
    startService();
    const CliResult result = cli.wait();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, StartsWith("default answers (pid "));
}

TEST_F(BoundedWaitTest, WaitForAnInstanceThatNeverComesEndsAtTheTimeout) {
    const CliResult result = runCliProcess({"wait", "other", "--timeout", "0.3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, std::string("zylvndhal-cli: wait: no instance other of ") + kDescriptor +
                                  " answered in 0.3 s\n");
}

TEST_F(BoundedWaitTest, UnknownServiceOptionIsAUsageError) {
    startService();
    const CliResult result = runCliProcess({"debug", "--", "--bogus"});
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr("zylvndhal-cli: debug: the service knows no such option"));
    // The service's own list of its options goes with it.
    EXPECT_THAT(result.err, HasSubstr("--stats"));
    EXPECT_EQ(runCliProcess({"debug", "--", "--stats"}).status, 0);
}

TEST_F(BoundedWaitTest, ListShowsAnInstanceThatRefusesTheConnection) {
    startService({"--max-connections-per-uid", "1"});
    // The test's own connection takes this user's only one, once the service has seen the
    // close of the one that found it serving.
    android::base::unique_fd held;
    ASSERT_TRUE(eventually([&] {
        held = connectTo(mService->socketPath());
        if (held.get() < 0 || runCliProcess({"ping"}).status != 3) return false;
        // The service admits in order: had it refused the held one, that was told first.
        pollfd told = {held.get(), POLLIN, 0};
        return poll(&told, 1, 0) == 0;
    }));

    const CliResult text = runCliProcess({"list"});
    EXPECT_EQ(text.status, 3);
    EXPECT_THAT(text.err, HasSubstr("default pid=" + std::to_string(mService->pid()) +
                                    " refuses this connection: refused by the service"));
    const CliResult json = runCliProcess({"list", "--json"});
    const auto object = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(object.is_object()) << json.out;
    ASSERT_EQ(object["refused"].size(), 1u) << json.out;
    EXPECT_EQ(object["refused"][0]["instance"], "default");
    EXPECT_THAT(object["refused"][0]["error"].get<std::string>(),
                StartsWith("refused by the service: "));
}

}  // namespace
}  // namespace zyltest
