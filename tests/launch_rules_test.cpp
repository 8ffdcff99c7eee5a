// The launcher's rules: which word names the program, and which names are
// refused because they could reach outside the program's own folder.
#include <gtest/gtest.h>

#include "screens/launch.h"

namespace screens {
namespace {

// Each case pairs a command line with the word program_word should pick: blanks before the word
// are skipped, everything from the first blank after it is dropped, and an empty or all-blank line
// gives an empty word. For example, "Level4.exe  -x y" yields "Level4.exe".
TEST(LaunchRules, ProgramIsTheFirstBlankDelimitedWord) {
    struct Case {
        std::string_view command_line, word;
    } cases[] = {
        {"Level1.exe", "Level1.exe"}, {"Level3.exe ", "Level3.exe"}, {"Level4.exe  -x y", "Level4.exe"},
        {" Level2.exe", "Level2.exe"}, {"", ""}, {"   ", ""},
    };
    // The command line is printed between brackets so that leading or trailing blanks show in a
    // failure report.
    for (const Case& c : cases) EXPECT_EQ(program_word(c.command_line), c.word) << "[" << c.command_line << "]";
}

TEST(LaunchRules, OnlyPlainNamesAreAccepted) {
    // plain_name_fault returns empty text for an accepted name and some non-empty text otherwise.
    // Only the emptiness is checked, not the wording.
    for (std::string_view ok : {"Level1.exe", "Level3.exe", "level-2"}) EXPECT_EQ(plain_name_fault(ok), "") << ok;
    // The refused names are the empty name, the two dot names, anything containing a forward or
    // back slash (so both separators count), an absolute path, and a name with a drive colon.
    for (std::string_view bad : {"", ".", "..", "../Level1.exe", "/usr/bin/Level1.exe", "sub/Level1.exe",
                                 "..\\Level1.exe", "C:Level1.exe"})
        EXPECT_NE(plain_name_fault(bad), "") << bad;
}

TEST(LaunchRules, FailureMessageNamesProgramPathAndReason) {
    // Only program, path and reason are given. The started flag and process id keep their
    // defaults.
    std::string text = launch_failure_message(
        {.program = "Level1.exe", .path = "/games/tovik/Level1.exe", .reason = "No such file or directory"});
    // Only substrings are checked, so this holds whatever text surrounds them. The path and the
    // reason must be joined by ": ".
    EXPECT_NE(text.find("Level1.exe"), std::string::npos);
    EXPECT_NE(text.find("/games/tovik/Level1.exe: No such file or directory"), std::string::npos);
}

// The message shows the path that was really tried: valid UTF-8 as it is,
// every byte that is not part of a valid sequence as \xNN.
TEST(LaunchRules, FailureMessageShowsBytesThatAreNotUtf8AsEscapes) {
    // Each case names the kind of path, gives the bytes tried, and gives the text the message
    // should show for them.
    struct Case {
        std::string_view name, path, shown;
    } cases[] = {
        {"plain", "/games/tovik/Level1.exe", "/games/tovik/Level1.exe"},
        {"two, three and four bytes", "/spiele/Spa\xC3\x9F/\xE2\x82\xAC/\xF0\x9F\x98\x80",
         "/spiele/Spa\xC3\x9F/\xE2\x82\xAC/\xF0\x9F\x98\x80"},
        {"edges of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {"Latin-1 name", "/jeux/caf\xE9/Level1.exe", R"(/jeux/caf\xE9/Level1.exe)"},
        {"lone continuation bytes", "/a\x80/b\xBF", R"(/a\x80/b\xBF)"},
        {"truncated before a slash", "/\xE2\x82/\xF0\x9F\x98/\xC3/", R"(/\xE2\x82/\xF0\x9F\x98/\xC3/)"},
        {"truncated at the end", "/x\xF0\x9F\x98", R"(/x\xF0\x9F\x98)"},
        {"lead byte followed by a valid sequence", "\xE2\xC3\xA9", "\\xE2\xC3\xA9"},
        {"overlong slash", "/a\xC0\xAF..\xC1\xBF", R"(/a\xC0\xAF..\xC1\xBF)"},
        {"overlong three and four bytes", "\xE0\x80\xAF\xE0\x9F\xBF\xF0\x80\x80\xAF\xF0\x8F\xBF\xBF",
         R"(\xE0\x80\xAF\xE0\x9F\xBF\xF0\x80\x80\xAF\xF0\x8F\xBF\xBF)"},
        {"surrogates", "\xED\xA0\x80\xED\xBF\xBF", R"(\xED\xA0\x80\xED\xBF\xBF)"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R"(\xF4\x90\x80\x80)"},
        {"bytes F5 to FF", "\xF5\x80\x80\x80\xF8\x88\x80\x80\x80\xFE\xFF", R"(\xF5\x80\x80\x80\xF8\x88\x80\x80\x80\xFE\xFF)"},
    };
    // Every case expects the same English frame, so only the rendering of the path can differ. In
    // the case with a lead byte before a valid sequence, the ordinary literal "\\xE2" spells a
    // real backslash before bytes that stay raw.
    for (const Case& c : cases) {
        EXPECT_EQ(launch_failure_message({.program = "Level1.exe", .path = std::string(c.path), .reason = "Permission denied"}),
                  "Could not start Level1.exe.\n\n" + std::string(c.shown) + ": Permission denied")
            << c.name;
    }
}

}  // namespace
}  // namespace screens
