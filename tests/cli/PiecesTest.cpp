// The small pieces the subcommands share: quoting, argument checks, input
// bounds, the progress line, the output's errors, Ctrl-C and turns of pushes.
#include <android-base/unique_fd.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <ostream>
#include <thread>

#include "Arguments.h"
#include "FdOutput.h"
#include "Files.h"
#include "LocalInput.h"
#include "ProgressBar.h"
#include "PushInterrupt.h"
#include "PushTurn.h"
#include "Quote.h"

namespace zyltest {
namespace {

using namespace zylvndhal::cli;

// Checks each shared helper on its own, with no service behind it. The text helpers are compared
// with tables or exact strings, while the rest meet real files, pipes, signals and threads,
// because their rules concern what the system does. Objects that act on destruction (the bar, the
// interrupt handler, the output buffer and the turn) are put in inner scopes or reset by hand, so
// that a test can look at the state just after they end.
TEST(QuoteTest, EscapesWhatATerminalWouldNotShow) {
    // The NUL case gives its length, since a plain literal would end at the first zero byte. The
    // two bytes c3 a9 come out as two hex escapes and not as one letter, while newline and tab
    // keep their short forms.
    const std::vector<std::pair<std::string, std::string>> cases = {
            {"", "\"\""},
            {"/shared/x.bin", "\"/shared/x.bin\""},
            {"a\"b\\c", "\"a\\\"b\\\\c\""},
            {"l1\nl2\t", "\"l1\\nl2\\t\""},
            {std::string("z\0z", 3), "\"z\\x00z\""},
            {"\x1b[2J\x7f\xc3\xa9", "\"\\x1b[2J\\x7f\\xc3\\xa9\""},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quote(text), quoted);
}

TEST(ArgumentsTest, Int32IsWholeAndInRange) {
    // The whole text has to be the number. A leading plus is taken but a leading space is not,
    // which bare strtol would skip, and the limits are tried on the last good value and, at the
    // top, one past it.
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
            {"0", 0},
            {"42", 42},
            {"-1", -1},
            {"+7", 7},
            {"2147483647", 2147483647},
            {"-2147483648", INT32_MIN},
            {"2147483648", std::nullopt},
            {"", std::nullopt},
            {" 1", std::nullopt},
            {"1x", std::nullopt},
            {"0x10", std::nullopt},
            {"--1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        int32_t value = 0;
        EXPECT_EQ(parseInt32(text, &value), expected.has_value()) << text;
        // The output is compared only on success; what a refusal leaves in value is not fixed
        // here.
        if (expected) {
            EXPECT_EQ(value, *expected) << text;
        }
    }
}

TEST(ArgumentsTest, ModuleNumberIsDigitsUpToInt32Max) {
    // Leading zeros do not count towards the limit: 0002147483647 has thirteen digits and is still
    // INT32_MAX, so a check on length alone would refuse it.
    for (const std::string ok : {"0", "007", "2147483647", "0002147483647"}) {
        EXPECT_TRUE(isModuleNumber(ok)) << ok;
    }
    // Signs are refused here although parseInt32 takes them, so the two checks cannot replace each
    // other.
    for (const std::string bad : {"", "-1", "+1", " 1", "1.0", "2147483648", "99999999999"}) {
        EXPECT_FALSE(isModuleNumber(bad)) << bad;
    }
}

TEST(LocalInputTest, ReadsUpToTheBoundAndNoFurther) {
    writeFile("/tmp/ten", "0123456789");
    std::vector<uint8_t> bytes;
    std::string error;
    // The bound is inclusive: ten bytes pass with a bound of ten.
    EXPECT_EQ(readLocalInput("/tmp/ten", 10, &bytes, &error), InputStatus::kRead);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");

    // bytes still holds the ten bytes of the first call, so finding it empty afterwards shows that
    // a refusal clears the output and leaves no partial content.
    EXPECT_EQ(readLocalInput("/tmp/ten", 9, &bytes, &error), InputStatus::kTooLarge);
    EXPECT_EQ(error, "/tmp/ten holds more than 9 bytes");
    EXPECT_TRUE(bytes.empty());
}

// Mappings of memory the transport lends, in this process.
size_t lentMappings() {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find("memfd:hidl-lent-bytes") != std::string::npos) ++count;
    }
    return count;
}

TEST(LocalInputTest, SendsARegularFileFromLentMemoryAndOtherInputFromTheHeap) {
    const std::string ten = "0123456789";
    writeFile("/tmp/ten", ten);
    const std::string comm = readFile("/proc/self/comm").value_or("");  // tells no size
    struct Case {
        const char* source;
        std::string bytes;
        size_t lent;
    };
    for (const Case& c : {Case{"/tmp/ten", ten, 1}, Case{"/proc/self/comm", comm, 0}}) {
        SCOPED_TRACE(c.source);
        OutgoingBytes bytes;
        std::string error;
        ASSERT_EQ(readLocalInputToSend(c.source, 100, &bytes, &error), InputStatus::kRead) << error;
        EXPECT_EQ(std::string(bytes.vector().begin(), bytes.vector().end()), c.bytes);
        EXPECT_EQ(lentMappings(), c.lent);
    }
    EXPECT_EQ(lentMappings(), 0u) << "lent memory outlived its bytes";

    OutgoingBytes bytes;
    std::string error;
    EXPECT_EQ(readLocalInputToSend("/tmp/ten", 9, &bytes, &error), InputStatus::kTooLarge);
    EXPECT_EQ(error, "/tmp/ten holds more than 9 bytes");
    EXPECT_TRUE(bytes.empty());
}

TEST(ProgressBarTest, LineShowsShareAndSize) {
    EXPECT_EQ(ProgressBar::render("push /x", 0, 16u << 20),
              "push /x [..............................]   0%  0.0/16.0 MiB");
    // Half of the total fills 15 of the bar's 30 cells.
    EXPECT_EQ(ProgressBar::render("push /x", 8u << 20, 16u << 20),
              "push /x [###############...............]  50%  8.0/16.0 MiB");
    // More sent than the total is held at the total: 17 of 16 MiB reads as 100% and 16.0, and the
    // bar does not outgrow its brackets.
    EXPECT_EQ(ProgressBar::render("p", 17u << 20, 16u << 20),
              "p [##############################] 100%  16.0/16.0 MiB");
}

TEST(ProgressBarTest, DrawnOnlyOnATerminalForLargeTransfers) {
    std::ostringstream out;
    // Both conditions are needed: one byte below the threshold hides the bar even on a terminal,
    // and a transfer at the threshold stays hidden without one.
    EXPECT_FALSE(ProgressBar(out, "p", kProgressThresholdBytes - 1, true).shown());
    EXPECT_FALSE(ProgressBar(out, "p", kProgressThresholdBytes, false).shown());
    {
        // The inner scope ends the bar before the output is read, because its destructor writes
        // the erase.
        ProgressBar bar(out, "p", kProgressThresholdBytes, true);
        EXPECT_TRUE(bar.shown());
        bar.update(1);
        bar.update(2);  // same percent: not redrawn
    }
    const std::string drawn = out.str();
    // The draw accounts for one carriage return and the erase for two; a redraw for update(2)
    // would raise the count.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 3);  // one draw, one erase
    EXPECT_EQ(drawn.back(), '\r');
}

}  // namespace
}  // namespace zyltest

namespace zyltest {
namespace {

using ::testing::HasSubstr;
using zylvndhal::cli::FdOutput;
using zylvndhal::cli::PushInterrupt;
using zylvndhal::cli::PushTurn;

TEST(PushInterruptDeathTest, EndsTheBarsLineThenSaysHowFarThePushGot) {
    // The statement runs in a child process, so the handler and the signal do not touch the test
    // runner. The anchored pattern shows that the second say replaced the first, and that an open
    // line is ended with a newline before the message. Status 130 is 128 plus SIGINT's number, 2.
    EXPECT_EXIT(
            {
                PushInterrupt interrupt;
                interrupt.say("zylvndhal-cli: push: first");
                interrupt.say("zylvndhal-cli: push: stopped here");
                interrupt.lineOpen(true);
                raise(SIGINT);
            },
            ::testing::ExitedWithCode(130), "^\nzylvndhal-cli: push: stopped here\n$");
    // Without lineOpen(true) there is no line to end, so the message must come first with no blank
    // line above it.
    EXPECT_EXIT(
            {
                PushInterrupt interrupt;
                interrupt.say("zylvndhal-cli: push: no bar");
                raise(SIGINT);
            },
            ::testing::ExitedWithCode(130), "^zylvndhal-cli: push: no bar\n$");
    // Once the push is over, Ctrl-C does what it did before.
    EXPECT_EXIT(
            {
                { PushInterrupt interrupt; }
                raise(SIGINT);
            },
            ::testing::KilledBySignal(SIGINT), "");
}

TEST(FdOutputTest, KeepsTheReasonOfTheFirstFailedWrite) {
    // /dev/full opens normally and fails every write with ENOSPC, which gives a write error
    // without filling a disk.
    android::base::unique_fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    FdOutput buffer(full.get());
    std::ostream out(&buffer);
    // The flush makes sure the write is tried before the checks, whether or not the text was
    // buffered. The stream itself keeps only a failure state, so the errno has to come from the
    // buffer.
    out << "lost" << std::flush;
    EXPECT_FALSE(out);
    EXPECT_EQ(buffer.error(), ENOSPC);

    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    android::base::unique_fd readEnd(pipeFds[0]);
    android::base::unique_fd writeEnd(pipeFds[1]);
    {
        // Nothing flushes this stream, so the text has to reach the pipe by the time the scope
        // ends.
        FdOutput written(writeEnd.get());
        std::ostream stream(&written);
        stream << "kept " << 42 << '\n';
        EXPECT_EQ(written.error(), 0);
    }
    char text[16] = {};
    // writeEnd is still open, so this read would block and not return 0 if nothing had arrived.
    // The text is 8 bytes long, and the zeroed array ends it for the string comparison.
    EXPECT_EQ(read(readEnd.get(), text, sizeof(text)), 8);
    EXPECT_STREQ(text, "kept 42\n");
}

TEST(PushTurnTest, LockFileIsHiddenBesideTheSocket) {
    EXPECT_EQ(PushTurn::lockPath("/tmp/hidl/vendor.x@1.0::IY-default"),
              "/tmp/hidl/.vendor.x@1.0::IY-default.push");
}

TEST(PushTurnTest, SecondPushWaitsUntilTheFirstIsDone) {
    makeDirs("/tmp/turns");
    const std::string socket = "/tmp/turns/svc-default";
    // Held by pointer so that reset() can give up the turn at a chosen moment.
    auto first = std::make_unique<PushTurn>();
    std::string why;
    // The callback is for a turn that someone else holds, so here its being called is itself a
    // failure.
    ASSERT_EQ(first->take(
                      socket, [] { ADD_FAILURE() << "nothing held the turn"; }, &why),
              PushTurn::Result::kTaken)
            << why;

    std::promise<void> waiting;
    std::atomic<bool> taken{false};
    // Both turns belong to one process, so the lock has to exclude by holder; one owned by the
    // process as a whole would let the second in at once. The callback may run only once, because
    // a second set_value would throw.
    std::thread second([&] {
        PushTurn turn;
        std::string secondWhy;
        EXPECT_EQ(turn.take(
                          socket, [&] { waiting.set_value(); }, &secondWhy),
                  PushTurn::Result::kTaken);
        taken = true;
    });
    // Waits until the second push has reported that it is blocked; without this, taken could be
    // false merely because the thread had not started.
    waiting.get_future().wait();
    EXPECT_FALSE(taken);
    first.reset();
    // Joining first makes sure that take has returned before taken is read again.
    second.join();
    EXPECT_TRUE(taken);
}

TEST(PushTurnTest, NoLockFileMeansNoTurn) {
    PushTurn turn;
    std::string why;
    // The directory is absent, so the lock file cannot be created. That has a result of its own,
    // kUnlocked, and the reason names the lock file's path, not the socket's.
    EXPECT_EQ(turn.take(
                      "/tmp/no-such-dir/svc-default", [] {}, &why),
              PushTurn::Result::kUnlocked);
    EXPECT_THAT(why, HasSubstr("/tmp/no-such-dir/.svc-default.push: No such file"));
}

}  // namespace
}  // namespace zyltest
