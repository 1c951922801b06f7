// splitDelimiter and isNumber of the campaign component.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogCapture.h"
#include "campaign/Campaign.h"

namespace {

namespace campaign = ::vendor::tevo::hardware::zylvndhal::campaign;
using Pieces = std::vector<std::string>;
using namespace std::string_literals;

// A row gives the complete list expected from an empty one, empty pieces included, since the
// campaign commands rely on the position of a field.
struct SplitCase {
    const char* name;
    std::string text;
    std::string delimiter;
    Pieces pieces;
};

// Each cut adds one piece, so the three commas of "c1,,c2," give four. Cuts go from the left and
// do not overlap: ";;;" with ";;" leaves "" and ";". The s suffix keeps a zero byte that a plain
// literal would end at.
const SplitCase kSplitCases[] = {
        {"empty text", "", ";", {""}},
        {"no delimiter", "abc", ";", {"abc"}},
        {"only the delimiter", ";", ";", {"", ""}},
        {"delimiter first", ";a", ";", {"", "a"}},
        {"delimiter last", "a;", ";", {"a", ""}},
        {"two delimiters in a row", "a;;b", ";", {"a", "", "b"}},
        {"three fields", "sn;x;c1,c2", ";", {"sn", "x", "c1,c2"}},
        {"commas", "c1,,c2,", ",", {"c1", "", "c2", ""}},
        {"leftmost occurrence of a two-byte delimiter", ";;;", ";;", {"", ";"}},
        {"two-byte delimiter between words", "a;;b;;", ";;", {"a", "b", ""}},
        {"zero byte is an ordinary character", "a\0b;c"s, ";", {"a\0b"s, "c"}},
        {"zero byte as delimiter", "a\0b"s, "\0"s, {"a", "b"}},
        {"empty delimiter keeps the text whole", "a;b", "", {"a;b"}},
        {"empty delimiter and empty text", "", "", {""}},
};

TEST(SplitDelimiterTest, CutsAtEveryOccurrence) {
    zyltest::LogCapture log;
    for (const SplitCase& c : kSplitCases) {
        // A new list for each row, because splitDelimiter appends and does not clear.
        Pieces pieces;
        campaign::splitDelimiter(c.text, c.delimiter, pieces);
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
    EXPECT_TRUE(log.serviceLines().empty());
}

// The empty piece already at the end must survive as well: it is neither overwritten nor joined
// with "x".
TEST(SplitDelimiterTest, AppendsBehindWhatTheListHolds) {
    Pieces pieces = {"kept", ""};
    campaign::splitDelimiter("x;y", ";", pieces);
    campaign::splitDelimiter("z", "", pieces);
    EXPECT_EQ(pieces, (Pieces{"kept", "", "x", "y", "z"}));
}

// Only the characters are judged, not the value: empty text passes, and so does
// 99999999999999999999, which exceeds 64 bits. Range and emptiness are for the caller to check.
struct NumberCase {
    std::string text;
    bool isNumber;
};

// "\xb9" is '9' (0x39) with the top bit set, so a test that looked at seven bits would accept it.
const NumberCase kNumberCases[] = {
        {"", true},
        {"0", true},
        {"0123456789", true},
        {"000000000000000000000000000000042", true},
        {"99999999999999999999", true},
        {"+1", false},
        {"-1", false},
        {" 1", false},
        {"1 ", false},
        {"1.5", false},
        {"12a", false},
        {"1\0"s, false},
        {"\0"s, false},
        {"/", false},  // 0x2f, just below '0'
        {":", false},  // 0x3a, just above '9'
        {"\xb9", false},
        {"\xd9\xa3", false},  // a digit of another script
};

TEST(IsNumberTest, AcceptsOnlyDecimalDigits) {
    for (const NumberCase& c : kNumberCases) {
        // Rows have no name, so the quoted text identifies a failure; the quotes make blanks
        // visible.
        EXPECT_EQ(campaign::isNumber(c.text), c.isNumber) << '"' << c.text << '"';
    }
}

}  // namespace
