// Word wrap and clipping with a measuring function whose widths are easy to
// reason about: every character is 10 pixels wide.
#include <gtest/gtest.h>

#include "screens/text.h"

namespace screens {
namespace {

int ten_per_char(std::string_view s) { return static_cast<int>(s.size()) * 10; }

std::vector<std::string> wrap(std::string_view text, int width) {
    std::vector<std::string> out;
    for (std::string_view line : wrap_text(text, width, ten_per_char)) out.emplace_back(line);
    return out;
}

TEST(Text, WrapsAtBlanksWithinTheWidth) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(wrap("aaa bbb ccc", 70), (Lines{"aaa bbb", "ccc"}));
    EXPECT_EQ(wrap("aaa bbb ccc", 69), (Lines{"aaa", "bbb", "ccc"}));  // one pixel short
    EXPECT_EQ(wrap("aaa bbb ccc", 110), (Lines{"aaa bbb ccc"}));      // exactly fits
    EXPECT_EQ(wrap("toolongword ab", 50), (Lines{"toolongword", "ab"}));  // an overlong word stands alone
    EXPECT_EQ(wrap("  aa   bb  ", 40), (Lines{"aa", "bb"}));
    EXPECT_EQ(wrap("", 40), Lines{});
}

TEST(Text, LineFeedsBreakAndLongWordsMayBeBroken) {
    using Lines = std::vector<std::string>;
    auto broken = [](std::string_view text, int width) {
        std::vector<std::string> out;
        for (std::string_view line : wrap_text(text, width, ten_per_char, LongWords::broken)) out.emplace_back(line);
        return out;
    };
    EXPECT_EQ(wrap("aa\n\nbb cc", 40), (Lines{"aa", "", "bb", "cc"}));
    EXPECT_EQ(wrap("aa\n", 40), (Lines{"aa", ""}));
    EXPECT_EQ(broken("Could not start /a/very/long/path: gone", 100),
              (Lines{"Could not", "start", "/a/very/lo", "ng/path:", "gone"}));
    EXPECT_EQ(broken("ab\xC3\xA9" "cd", 30), (Lines{"ab", "\xC3\xA9" "c", "d"}));  // never inside a character
    EXPECT_EQ(broken("abc", 5), (Lines{"a", "b", "c"}));                      // at least one character a line
}

TEST(Text, LinesShowWhileTheirBaselineIsInsideTheBox) {
    LineMetrics m = line_metrics(21);  // ascent 21, line height 26
    ASSERT_EQ(m.ascent, 21);
    ASSERT_EQ(m.line_height, 26);
    EXPECT_EQ(visible_lines(5, 20, m), 0);
    EXPECT_EQ(visible_lines(5, 21, m), 1);
    EXPECT_EQ(visible_lines(5, 25, m), 1);  // a one-line label 375 twips high
    EXPECT_EQ(visible_lines(5, 47, m), 2);
    EXPECT_EQ(visible_lines(5, 129, m), 5);
    EXPECT_EQ(visible_lines(3, 129, m), 3);
}

}  // namespace
}  // namespace screens
