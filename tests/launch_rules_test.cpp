// The launcher's rules: which word names the program, and which names are
// refused because they could reach outside the program's own folder.
#include <gtest/gtest.h>

#include "screens/launch.h"

namespace screens {
namespace {

TEST(LaunchRules, ProgramIsTheFirstBlankDelimitedWord) {
    struct Case {
        std::string_view command_line, word;
    } cases[] = {
        {"Level1.exe", "Level1.exe"}, {"Level3.exe ", "Level3.exe"}, {"Level4.exe  -x y", "Level4.exe"},
        {" Level2.exe", "Level2.exe"}, {"", ""}, {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(program_word(c.command_line), c.word) << "[" << c.command_line << "]";
}

TEST(LaunchRules, OnlyPlainNamesAreAccepted) {
    for (std::string_view ok : {"Level1.exe", "Level3.exe", "level-2"}) EXPECT_EQ(plain_name_fault(ok), "") << ok;
    for (std::string_view bad : {"", ".", "..", "../Level1.exe", "/usr/bin/Level1.exe", "sub/Level1.exe",
                                 "..\\Level1.exe", "C:Level1.exe"})
        EXPECT_NE(plain_name_fault(bad), "") << bad;
}

TEST(LaunchRules, FailureMessageNamesProgramPathAndReason) {
    std::string text = launch_failure_message(
        {.program = "Level1.exe", .path = "/games/tovik/Level1.exe", .reason = "No such file or directory"});
    EXPECT_NE(text.find("Level1.exe"), std::string::npos);
    EXPECT_NE(text.find("/games/tovik/Level1.exe: No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace screens
