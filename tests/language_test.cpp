// The language the screens speak: chosen from the environment as gettext
// reads it, or from Windows' lists; and the catalogues built in from po/.
#include <gtest/gtest.h>

#include <map>

#include "screens/language.h"
#include "screens/launch.h"
#include "screens/screen_state.h"
#include "screens/start_frame.h"
#include "tools/all_programs.h"

namespace screens {
namespace {

struct EnvironmentCase {
    std::map<std::string, std::string> variables;
    std::string_view expected;
};

TEST(Language, FromTheEnvironment) {
    const EnvironmentCase cases[] = {
        {{}, "en"},
        {{{"LANG", "C"}}, "en"},
        {{{"LANG", "POSIX"}}, "en"},
        {{{"LANG", "C.UTF-8"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "fr_FR.UTF-8"}}, "fr"},
        {{{"LANG", "fr_CA.UTF-8"}}, "fr"},
        {{{"LANG", "de_AT@euro"}}, "de"},
        {{{"LANG", "pt_PT.UTF-8"}}, "pt_BR"},
        {{{"LANG", "pt"}}, "pt_BR"},
        {{{"LANG", "pt_BR.UTF-8"}}, "pt_BR"},
        {{{"LANG", "ja_JP.UTF-8"}}, "en"},  // not shipped
        {{{"LANG", "frr_DE.UTF-8"}}, "en"},  // North Frisian is not French
        {{{"LC_ALL", "pl_PL.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, "pl"},
        {{{"LC_MESSAGES", "it_IT.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, "it"},
        {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "es"},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "it"},  // set but empty counts as unset
        // LANGUAGE decides where set: its first shipped language, else English.
        {{{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}}, "de"},
        {{{"LANGUAGE", "ja:fr_CA:de"}, {"LANG", "en_US.UTF-8"}}, "fr"},
        {{{"LANGUAGE", "ja:ko"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
        {{{"LANGUAGE", "en:fr"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
        {{{"LANGUAGE", "::pl"}, {"LANG", "fr_FR.UTF-8"}}, "pl"},
        {{{"LANGUAGE", "de:fr"}}, "de"},
        // ... but not over a locale that is C: gettext speaks no language there.
        {{{"LANGUAGE", "de:fr"}, {"LANG", "C"}}, "en"},
        {{{"LANGUAGE", "de"}, {"LC_ALL", "POSIX"}, {"LANG", "fr_FR.UTF-8"}}, "en"},
    };
    for (const EnvironmentCase& c : cases) {
        std::string shown;
        for (const auto& [name, value] : c.variables) shown += name + "=" + value + " ";
        auto get = [&](const char* name) -> const char* {
            auto it = c.variables.find(name);
            return it == c.variables.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(language_from_environment(get), c.expected) << shown;
    }
}

TEST(Language, FromWindowsLists) {
    struct Case {
        std::vector<std::string> preferred;
        std::uint16_t default_ui;
        std::string_view expected;
    };
    const Case cases[] = {
        {{"de-DE", "en-US"}, 0x0409, "de"},
        {{"ja-JP", "fr-CA", "en-US"}, 0x0411, "fr"},
        {{"en-GB", "fr-FR"}, 0x0809, "en"},
        {{"pt-PT"}, 0x0816, "pt_BR"},
        {{"ja-JP"}, 0x040C, "en"},      // a list without ours: English, whatever the default says
        {{}, 0x0415, "pl"},             // no list: the default UI language (Polish)
        {{}, 0x0410, "it"},
        {{}, 0x0C0A, "es"},             // Spanish (Spain, modern sort)
        {{}, 0x0416, "pt_BR"},
        {{}, 0x0411, "en"},             // Japanese
        {{}, 0, "en"},
    };
    for (const Case& c : cases) EXPECT_EQ(language_from_windows(c.preferred, c.default_ui), c.expected) << c.default_ui;
}

TEST(Language, EnglishUntilSetAndUnshippedLeavesEnglish) {
    EXPECT_EQ(current_language(), "en");
    set_language("de");
    EXPECT_EQ(current_language(), "de");
    set_language("ja");
    EXPECT_EQ(current_language(), "en");
}

// Every shipped translation has a catalogue, and a context keeps the same
// English apart where it is another element's.
TEST(Language, LookUpByContext) {
    for (std::string_view l : shipped_languages()) {
        if (l == "en") continue;
        bool found = false;
        for (const Catalogue& c : catalogues()) found |= c.language == l && !c.entries.empty();
        EXPECT_TRUE(found) << l;
    }
    EXPECT_EQ(translate("fr", "Form1.Command2", "Play game"), "Jouer");
    EXPECT_EQ(translate("fr", "Form1.Command3", "Play game"), "Play game");  // no such entry there
    EXPECT_EQ(translate("en", "Form1.Command2", "Play game"), "Play game");
    EXPECT_EQ(translate("xx", "Form1.Command2", "Play game"), "Play game");
}

// A screen's live texts are the translation from the start, and the hints
// set later are too; English stays exactly as declared.
TEST(Language, ScreensSpeakTheChosenLanguage) {
    const ScreenSpec& menu = *lobby::program.find_screen("Form1");
    set_language("de");
    ScreenState german(menu);
    EXPECT_EQ(german.text(*menu.find("Command2")), "Spielen");
    EXPECT_EQ(german.text(*menu.find("Label2")), "Toviks Abenteuer...");
    EXPECT_TRUE(german.set_text("Des", "About the creators..."));
    EXPECT_EQ(german.text(*menu.find("Des")), "Über die Macher...");
    EXPECT_FALSE(german.set_text("Des", "About the creators..."));  // the same text again changes nothing

    LaunchResult failure{.started = false, .process_id = 0, .program = "Level1.exe", .path = "/games/Level1.exe",
                         .reason = "Permission denied"};
    EXPECT_EQ(launch_failure_message(failure), "Level1.exe konnte nicht gestartet werden.\n\n/games/Level1.exe: Keine Berechtigung");
    failure.reason = "Text file busy";  // a reason the catalogue lacks shows as the system gave it
    EXPECT_EQ(launch_failure_message(failure), "Level1.exe konnte nicht gestartet werden.\n\n/games/Level1.exe: Text file busy");

    set_language("en");
    ScreenState english(menu);
    for (const ElementSpec& e : menu.elements) EXPECT_EQ(english.text(e), e.text);
    failure.reason = "Permission denied";
    EXPECT_EQ(launch_failure_message(failure), "Could not start Level1.exe.\n\n/games/Level1.exe: Permission denied");
}

}  // namespace
}  // namespace screens

namespace screens {
namespace {

// A start frame drawn by the build serves its own language alone.
TEST(Language, StartFramesGoByLanguage) {
    const ScreenSpec& menu = *lobby::program.find_screen("Form1");
    Rect size = screen_rect(menu, Scale{});
    const StartFrame frames[] = {{"Form1", 96, size.width, size.height, {}}};
    EXPECT_NE(find_start_frame(frames, menu, Scale{}), nullptr);
    set_language("fr");
    EXPECT_EQ(find_start_frame(frames, menu, Scale{}), nullptr);
    set_language("en");
}

}  // namespace
}  // namespace screens
