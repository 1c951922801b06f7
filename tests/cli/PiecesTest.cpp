// The small pieces the subcommands share: quoting, argument checks, input
// bounds and the progress line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Arguments.h"
#include "Files.h"
#include "LocalInput.h"
#include "ProgressBar.h"
#include "Quote.h"

namespace zyltest {
namespace {

using namespace zylvndhal::cli;

TEST(QuoteTest, EscapesWhatATerminalWouldNotShow) {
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
        if (expected) {
            EXPECT_EQ(value, *expected) << text;
        }
    }
}

TEST(ArgumentsTest, ModuleNumberIsDigitsUpToInt32Max) {
    for (const std::string ok : {"0", "007", "2147483647", "0002147483647"}) {
        EXPECT_TRUE(isModuleNumber(ok)) << ok;
    }
    for (const std::string bad : {"", "-1", "+1", " 1", "1.0", "2147483648", "99999999999"}) {
        EXPECT_FALSE(isModuleNumber(bad)) << bad;
    }
}

TEST(LocalInputTest, ReadsUpToTheBoundAndNoFurther) {
    writeFile("/tmp/ten", "0123456789");
    std::vector<uint8_t> bytes;
    std::string error;
    bool tooLarge = true;
    EXPECT_TRUE(readLocalInput("/tmp/ten", 10, &bytes, &error, &tooLarge));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    EXPECT_FALSE(tooLarge);

    EXPECT_FALSE(readLocalInput("/tmp/ten", 9, &bytes, &error, &tooLarge));
    EXPECT_TRUE(tooLarge);
    EXPECT_EQ(error, "/tmp/ten holds more than 9 bytes");
    EXPECT_TRUE(bytes.empty());
}

TEST(ProgressBarTest, LineShowsShareAndSize) {
    EXPECT_EQ(ProgressBar::render("push /x", 0, 16u << 20),
              "push /x [..............................]   0%  0.0/16.0 MiB");
    EXPECT_EQ(ProgressBar::render("push /x", 8u << 20, 16u << 20),
              "push /x [###############...............]  50%  8.0/16.0 MiB");
    EXPECT_EQ(ProgressBar::render("p", 17u << 20, 16u << 20),
              "p [##############################] 100%  16.0/16.0 MiB");
}

TEST(ProgressBarTest, DrawnOnlyOnATerminalForLargeTransfers) {
    std::ostringstream out;
    EXPECT_FALSE(ProgressBar(out, "p", kProgressThresholdBytes - 1, true).shown());
    EXPECT_FALSE(ProgressBar(out, "p", kProgressThresholdBytes, false).shown());
    {
        ProgressBar bar(out, "p", kProgressThresholdBytes, true);
        EXPECT_TRUE(bar.shown());
        bar.update(1);
        bar.update(2);  // same percent: not redrawn
    }
    const std::string drawn = out.str();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 3);  // one draw, one erase
    EXPECT_EQ(drawn.back(), '\r');
}

}  // namespace
}  // namespace zyltest
