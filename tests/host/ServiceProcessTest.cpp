// The service process as a person or init starts it: its command line, its
// socket, its log, and how it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vendor/tevo/hardware/zylvndhal/1.0/ServiceTexts.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "HiddenEntries.h"
#include "ServiceLines.h"
#include "ServiceProcess.h"
#include "ServiceVersion.h"

namespace {

namespace texts = ::vendor::tevo::hardware::zylvndhal::V1_0::texts;

using ::testing::HasSubstr;
using ::testing::Not;
using ::vendor::tevo::hardware::zylvndhal::host::kServiceVersion;
using zyltest::acceptsConnections;
using zyltest::exists;
using zyltest::ServiceProcess;
using zyltest::serviceSocketPath;

// Handed to the service through HIDL_SOCKET_DIR. HelpAndVersionPrintAndExit and the bad command
// lines expect this directory not to exist afterwards, so they need it absent when they begin.
constexpr char kSocketDir[] = "/tmp/hidl";
constexpr char kDescriptor[] = "vendor.tevo.hardware.zylvndhal@1.0::IZylvndhal";

// Folds a wait status into one number the way a shell does: a normal exit gives its own code, a
// death by signal gives 128 plus the signal, so SIGKILL (9) reads as 137.
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ServiceProcessTest : public testing::Test {
  protected:
    // Must be set before a ServiceProcess is built, because the child starts from this process's
    // environment, and serviceSocketPath() uses the same variable to find the socket.
    void SetUp() override { setenv("HIDL_SOCKET_DIR", kSocketDir, 1); }
};

TEST_F(ServiceProcessTest, ServesDefaultWithNoOptions) {
    ServiceProcess service({});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    // Accepting connections does not prove that the start line is written yet, hence a wait and
    // not a look at err(). The last figure is 4 without options; with "-t 2" another test expects
    // 2.
    EXPECT_TRUE(service.waitForErr(zyltest::formatted(texts::kServing, kDescriptor, "default",
                                                      kServiceVersion, size_t{4})))
            << service.err();
    // Debug lines only on demand.
    EXPECT_THAT(service.err(), Not(HasSubstr("init_campaign_operator")));
}

// A write or a removal killed at the wrong moment leaves a hidden name; the
// next start takes it away while it serves, and a client's own file stays.
TEST_F(ServiceProcessTest, RemovesWhatAnEarlierRunLeftAndSaysHowMuch) {
    const std::string dir = std::string(zyltest::kRoot) + "/shared/1503";
    // Two of the five entries planted here are expected to go, this removal and the temporary file
    // below; the other three count as a client's and must survive.
    const std::string removal = zyltest::plantServiceRemoval(dir);
    zyltest::plantServiceTemporary(dir + "/.zylvndhal-00000000000000aa", "half written");
    zyltest::writeFile(dir + "/.zylvndhal-client-file", "mine");
    // What a client stored under the service's names before they were
    // refused: unmarked, it stays.
    zyltest::makeDirs(dir + "/.zylvndhal-rm-4242/inside");
    zyltest::writeFile(dir + "/.zylvndhal-0123456789abcdef", "a client's");
    ASSERT_TRUE(
            zyltest::waitUntilPlantedBeforeNow({removal, dir + "/.zylvndhal-00000000000000aa"}));
    ServiceProcess service({});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    // The expected text is cut at the semicolon, so the two zeros only fill the format and the
    // figures behind the count are not compared.
    EXPECT_TRUE(service.waitForErr(zyltest::before(
            zyltest::formatted(texts::kLeftoversRemoved, size_t{2}, 0ull, 0ull), ";")))
            << service.err();
    EXPECT_FALSE(exists(removal));
    EXPECT_FALSE(exists(dir + "/.zylvndhal-00000000000000aa"));
    EXPECT_TRUE(exists(dir + "/.zylvndhal-client-file"));
    EXPECT_TRUE(exists(dir + "/.zylvndhal-rm-4242/inside"));
    EXPECT_TRUE(exists(dir + "/.zylvndhal-0123456789abcdef"));
    std::remove((dir + "/.zylvndhal-client-file").c_str());
    std::remove((dir + "/.zylvndhal-0123456789abcdef").c_str());
    // The service leaves the client's entries in place, so the test clears them itself. rmdir
    // takes only empty directories, so the inner one goes first.
    rmdir((dir + "/.zylvndhal-rm-4242/inside").c_str());
    rmdir((dir + "/.zylvndhal-rm-4242").c_str());
}

// A device set up by hand may lack a folder or the version file: the
// service says so at start, once per piece, and serves all the same.
TEST_F(ServiceProcessTest, WarnsOfWhatTheDeviceLacksAndServesAnyway) {
    constexpr char kShared[] = "/data/vendor/pomu/shared";
    ASSERT_EQ(system((std::string("rm -rf ") + kShared).c_str()), 0);
    // The result is ignored: a file that is already missing is just the state this test needs.
    unlink("/vendor/firmware_mnt/verinfo/ver_info.txt");
    ServiceProcess service({});
    // Both answers are kept and checked only after the folder is made again; an ASSERT that failed
    // before that would leave the shared folder missing for the tests that follow.
    const bool served = service.waitUntilServing("default");
    const bool warned = service.waitForErr(zyltest::after(texts::kVersionFileUnusable, "; "));
    zyltest::makeDirs(std::string(kShared) + "/1503");
    ASSERT_TRUE(served) << service.err();
    EXPECT_TRUE(warned) << service.err();
    // There is no wait for this text: the check relies on the folder's warning being in the log by
    // the time the version file's warning has been seen.
    EXPECT_THAT(service.err(),
                HasSubstr(zyltest::formatted(texts::kSharedUnusable,
                                             (kShared + std::string("/1503")).c_str(),
                                             std::strerror(ENOENT))));
    // Only the shared folder was removed and the root above it still stands, so no warning may
    // name the root. Cutting the text at the first % makes the check hold for whatever values
    // would have been filled in.
    EXPECT_THAT(service.err(), Not(HasSubstr(zyltest::before(texts::kRootUnusable, "%"))));
    EXPECT_TRUE(acceptsConnections(serviceSocketPath("default")));
}

TEST_F(ServiceProcessTest, ServesTheNamedInstanceWithDebugLines) {
    ServiceProcess service({"--instance", "lab", "-t", "2", "-v"});
    ASSERT_TRUE(service.waitUntilServing("lab")) << service.err();
    // Naming an instance replaces the default one and does not add to it. This holds only if no
    // earlier run left a default socket file behind.
    EXPECT_FALSE(exists(serviceSocketPath("default")));
    EXPECT_TRUE(service.waitForErr(
            zyltest::formatted(texts::kServing, kDescriptor, "lab", kServiceVersion, size_t{2})))
            << service.err();
    EXPECT_THAT(service.err(), HasSubstr("init_campaign_operator"));
}

TEST_F(ServiceProcessTest, GrantsThePeerLimitsOfItsCommandLine) {
    // The options mix the two accepted spellings, a value as the next argument and a value after
    // "=". The log line must give the four figures as 5, 3, 2 and 100.
    ServiceProcess service({"--max-connections", "5", "--max-connections-per-uid", "3",
                            "--max-connections-per-process=2", "--frame-budget-mib", "100"});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    EXPECT_TRUE(service.waitForErr(
            zyltest::formatted(texts::kPeerLimits, size_t{5}, size_t{3}, size_t{2}, size_t{100})))
            << service.err();
}

TEST_F(ServiceProcessTest, HelpAndVersionPrintAndExit) {
    ServiceProcess help({"--help"});
    // The output is read only after wait() returns, when the child can write no more, so the exact
    // comparisons below see the whole text.
    EXPECT_EQ(exitCode(help.wait()), 0);
    EXPECT_THAT(help.out(),
                HasSubstr("usage: vendor.tevo.hardware.zylvndhal@1.0-service [OPTION]"));
    EXPECT_THAT(help.out(), HasSubstr("64 MiB"));
    EXPECT_THAT(help.out(), HasSubstr("HIDL_SOCKET_DIR"));
    EXPECT_EQ(help.err(), "");

    ServiceProcess version({"-V"});
    EXPECT_EQ(exitCode(version.wait()), 0);
    EXPECT_EQ(version.out(), std::string(kServiceVersion) + "\n");
    // Neither run may get as far as making the socket directory.
    EXPECT_FALSE(exists(kSocketDir));
}

// One rejected command line. The message is only the middle of what is expected on stderr; the
// test adds the program's name before it and the "Try" line after it.
struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name in failure
// output, in place of a dump of the struct's bytes.
void PrintTo(const BadCommandLine& c, std::ostream* out) {
    *out << c.name;
}

class BadCommandLineTest : public testing::TestWithParam<BadCommandLine> {
  protected:
    void SetUp() override { setenv("HIDL_SOCKET_DIR", kSocketDir, 1); }
};

TEST_P(BadCommandLineTest, ExitsWithAMessageAndServesNothing) {
    ServiceProcess service(GetParam().args);
    // Code 2 marks a bad command line, apart from the 1 that other tests here expect when the
    // socket cannot be served.
    EXPECT_EQ(exitCode(service.wait()), 2);
    const std::string program = "vendor.tevo.hardware.zylvndhal@1.0-service";
    // Stderr is compared whole, so one extra log line before or after the message fails the case.
    EXPECT_EQ(service.err(),
              program + ": " + GetParam().message + "\nTry '" + program + " --help'.\n");
    EXPECT_EQ(service.out(), "");
    EXPECT_FALSE(exists(kSocketDir));
}

const BadCommandLine kBadCommandLines[] = {
        {"UnknownOption", {"--bogus"}, "unknown option --bogus"},
        {"ZeroThreads", {"--threads", "0"}, "--threads needs a number from 1 to 64, not '0'"},
        {"MissingValue", {"-i"}, "option -i needs a value"},
        {"BadInstance",
         {"-i", "../x"},
         "bad instance '../x': instance name must have 1 to 64 characters and must not start "
         "with '.'"},
        {"BadLogLevel",
         {"--log-level=loud"},
         "--log-level must be verbose, debug, info, warn or error, not 'loud'"},
        {"StrayArgument", {"default"}, "unexpected argument 'default'"},
        {"FrameBudgetBelowOneCall",
         {"--frame-budget-mib=1"},
         "--frame-budget-mib must be at least 65 (one largest call), not 1"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, BadCommandLineTest, testing::ValuesIn(kBadCommandLines),
                         [](const testing::TestParamInfo<BadCommandLine>& info) {
                             // The name becomes part of the test's name, so the table's names must
                             // be unique and hold only characters GoogleTest accepts there, such
                             // as letters and digits.
                             return std::string(info.param.name);
                         });

class StopSignalTest : public testing::TestWithParam<int> {
  protected:
    void SetUp() override { setenv("HIDL_SOCKET_DIR", kSocketDir, 1); }
};

TEST_P(StopSignalTest, ExitsCleanlyAndRemovesTheSocket) {
    ServiceProcess service({});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
    service.signal(GetParam());
    // An exit code of 0 shows that the service handled the signal; dying of an unhandled SIGTERM
    // (15) would read as 143.
    EXPECT_EQ(exitCode(service.wait()), 0) << service.err();
    EXPECT_FALSE(exists(serviceSocketPath("default")));
    EXPECT_THAT(service.err(),
                HasSubstr(zyltest::formatted(texts::kStopping, strsignal(GetParam()))));
    EXPECT_THAT(service.err(), HasSubstr(texts::kStopped));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             // glibc's sigabbrev_np gives the name without its prefix, "TERM" for
                             // SIGTERM, which is valid in a test name.
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(ServiceProcessTest, ReplacesTheSocketOfAKilledPredecessor) {
    {
        ServiceProcess killed({});
        ASSERT_TRUE(killed.waitUntilServing("default")) << killed.err();
        // SIGKILL cannot be caught, so the service gets no chance to remove its socket file.
        killed.signal(SIGKILL);
        ASSERT_EQ(exitCode(killed.wait()), 128 + SIGKILL);
    }
    // These two checks prove the starting state, a file that is there with nobody listening;
    // without it the successor would have nothing stale to replace.
    ASSERT_TRUE(exists(serviceSocketPath("default")));
    ASSERT_FALSE(acceptsConnections(serviceSocketPath("default")));

    ServiceProcess successor({});
    ASSERT_TRUE(successor.waitUntilServing("default")) << successor.err();
    EXPECT_THAT(successor.err(), HasSubstr("replacing the stale socket"));
}

// A socket file whose server is gone, with no lock file beside it.
TEST_F(ServiceProcessTest, ReplacesAnOrphanedSocketFile) {
    // bind() creates the socket file but not the directory it lies in.
    zyltest::makeDirs(kSocketDir);
    const std::string path = serviceSocketPath("default");
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The struct is zeroed and the copy stops one byte short of the array, so the path stays
        // terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        // Closing the descriptor does not unlink the path, which is what leaves the orphaned file.
        close(fd);
    }
    ServiceProcess service({});
    ASSERT_TRUE(service.waitUntilServing("default")) << service.err();
}

TEST_F(ServiceProcessTest, RefusesAnInstanceThatIsAlreadyServed) {
    ServiceProcess first({});
    ASSERT_TRUE(first.waitUntilServing("default")) << first.err();

    ServiceProcess second({});
    EXPECT_EQ(exitCode(second.wait()), 1);
    EXPECT_THAT(second.err(),
                HasSubstr(zyltest::formatted(texts::kAlreadyServed, kDescriptor, "default")));
    // The refused second service must not have taken away or replaced the first one's socket.
    EXPECT_TRUE(acceptsConnections(serviceSocketPath("default")));

    // Another instance is served beside it.
    ServiceProcess other({"-i", "other"});
    EXPECT_TRUE(other.waitUntilServing("other")) << other.err();

    // Stopping one instance must leave the other's socket in place and answering, though both lie
    // in the same directory.
    first.signal(SIGTERM);
    EXPECT_EQ(exitCode(first.wait()), 0);
    EXPECT_TRUE(acceptsConnections(serviceSocketPath("other")));
}

TEST_F(ServiceProcessTest, ExitsWhenTheSocketDirectoryCannotBeMade) {
    // The entry given here overrides the value from SetUp() for this child only. /proc takes no
    // new directories, not even from root, so making it fails whoever runs the test.
    ServiceProcess service({}, {{"HIDL_SOCKET_DIR", "/proc/zylvndhal"}});
    EXPECT_EQ(exitCode(service.wait()), 1);
    EXPECT_THAT(service.err(), HasSubstr("socket directory /proc/zylvndhal: "));
    EXPECT_THAT(service.err(), HasSubstr("(set HIDL_SOCKET_DIR)"));
}

TEST_F(ServiceProcessTest, LeavesAFileThatIsNoSocketAlone) {
    zyltest::makeDirs(kSocketDir);
    zyltest::writeFile(serviceSocketPath("default"), "mine");
    ServiceProcess service({});
    EXPECT_EQ(exitCode(service.wait()), 1);
    EXPECT_THAT(service.err(), HasSubstr("exists and is not a socket"));
    // Reading the text back shows that the file was neither replaced nor truncated, which a check
    // that it exists would miss.
    EXPECT_EQ(zyltest::readFile(serviceSocketPath("default")), "mine");
}

}  // namespace
