// Pushes through a real shared-memory queue into the real service object,
// inside the device sandbox.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CliRun.h"
#include "Files.h"
#include "ZylvndhalImpl.h"

namespace zyltest {
namespace {

using ::testing::HasSubstr;
using ::vendor::tevo::hardware::zylvndhal::V1_0::IZylvndhal;

// Runs the push subcommand against a service object in this process, then checks the exit status,
// the printed calls and the stored bytes. A push offers a queue with configure and then names the
// target path and size in request_read; what the service stores is read back below kRoot. The
// refusal cases pass no service at all, to show that bad input is caught before any connection.
class PushTest : public ::testing::Test {
  protected:
    android::sp<IZylvndhal> mService =
            ::vendor::tevo::hardware::zylvndhal::V1_0::implementation::HIDL_FETCH_IZylvndhal(
                    "default");
};

std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    // 131 * i alone would repeat every 256 bytes, so misplaced pages would look alike. Adding i /
    // 977 shifts the pattern as it goes: byte 0 is 0, but byte 4096 is 4, so a repeated or swapped
    // page shows up in the comparison.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return bytes;
}

TEST_F(PushTest, StoresTheFileExactlyAndReplacesAnOldOne) {
    // One byte, 4096 bytes, and 3145745 bytes, which is no multiple of a page. All three go to the
    // same path, so the second and third pushes each replace a stored file.
    for (const size_t size : {size_t{1}, size_t{4096}, (size_t{3} << 20) + 17}) {
        const std::string content = patterned(size);
        writeFile("/tmp/source", content);
        const CliResult result = runCli(mService, {"push", "/shared/1503/p.bin", "/tmp/source"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(result.out,
                    HasSubstr("configure(\"" + std::to_string(size) + "-byte queue\") -> true\n"));
        EXPECT_THAT(result.out, HasSubstr("request_read(\"/shared/1503/p.bin\", " +
                                          std::to_string(size) + ") -> true\n"));
        EXPECT_EQ(readFile(std::string(kRoot) + "/shared/1503/p.bin"), content);
    }
}

TEST_F(PushTest, RefusedStoreIsReportedAfterTheQueueWasFilled) {
    writeFile("/tmp/source", "data");
    const CliResult result = runCli(mService, {"push", "/missing/dir/p.bin", "/tmp/source"});
    EXPECT_EQ(result.status, 1);
    // configure knows nothing of the path and still answers true; the missing directory shows only
    // when request_read tries to store.
    EXPECT_THAT(result.out, HasSubstr("configure(\"4-byte queue\") -> true\n"));
    // The service answers a bare false, so the client cannot tell the causes apart and has to list
    // them.
    EXPECT_THAT(result.err, HasSubstr("zylvndhal-cli: push: request_read answered false; its "
                                      "directory must exist"));
    // A queue replaced by another client looks the same from here: named too.
    EXPECT_THAT(result.err, HasSubstr("the file system is full"));
    EXPECT_THAT(result.err, HasSubstr("another process's configure replaced the queue"));
}

TEST_F(PushTest, RefusesWhatNoQueueCarriesBeforeCallingAnything) {
    writeFile("/tmp/empty", "");
    makeDirs("/tmp/a-directory");
    // Status 2 marks input refused on this side, as against 1 when the service refuses.
    struct Case {
        std::string file;
        int status;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
                 {"/tmp/empty", 2, "/tmp/empty is empty; request_read takes 1 to 2147483647"},
                 {"/tmp/a-directory", 2, "is not a regular file"},
                 {"/tmp/absent", 2, "cannot open /tmp/absent"}}) {
        // No service: a refusal that tried to reach one would say so instead.
        const CliResult result = runCli(nullptr, {"push", "/x", c.file});
        EXPECT_EQ(result.status, c.status) << c.file;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.connections, 0);
    }
}

TEST_F(PushTest, LargePushOnATerminalDrawsAndErasesItsBar) {
    // 5 MiB has to reach the size from which the progress bar is shown, or the checks below have
    // nothing to find.
    writeFile("/tmp/big", patterned(5u << 20));
    const CliResult shown = runCli(mService, {"push", "/big", "/tmp/big"}, true);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.err, HasSubstr("\rpush /big ["));
    EXPECT_THAT(shown.err, HasSubstr("100%  5.0/5.0 MiB"));
    // Once the queue is full the line is drawn again, since request_read may still be storing when
    // the bar already says 100%.
    EXPECT_THAT(shown.err, HasSubstr("\rpush /big: the service is storing the file"));
    EXPECT_EQ(shown.err.back(), '\r');

    // The quiet option, a missing terminal and JSON output each silence the bar alone. The whole
    // error text is compared, so no other message may slip in either.
    EXPECT_EQ(runCli(mService, {"push", "-q", "/big", "/tmp/big"}, true).err, "");
    EXPECT_EQ(runCli(mService, {"push", "/big", "/tmp/big"}, false).err, "");
    EXPECT_EQ(runCli(mService, {"--json", "push", "/big", "/tmp/big"}, true).err, "");
}

}  // namespace
}  // namespace zyltest
