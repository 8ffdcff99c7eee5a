// The input rules of every host, on the recording platform: a script of raw
// input in, and out the host calls it causes and how the screen is then drawn
// (focus, pressed button, label texts).
//
// A script line is "[@Screen] verb [argument]", sent to the active screen
// unless a screen is named:
//   move|down|up Element   the pointer at the element's centre ("off": the
//                          background at the top-left corner)
//   key K [repeat]         a key goes down: tab, shift+tab, enter, kpenter, space
//   release K              the key comes up
//   forget K               the platform finds the key up, its release unseen
//   close                  the window system asks to close
//   state                  logs "Screen: focus=.. pressed=.. Des=.." of the active screen
#include <gtest/gtest.h>

#include <sstream>

#include "recording_host.h"
#include "screens/paint.h"
#include "tools/all_programs.h"

namespace screens::testing {
namespace {

struct Script {
    std::string name;
    const Program* program;
    std::vector<std::string> input;
    std::vector<std::string> expected;  // host calls and states, after the start screen is shown
    bool launch_fails = false;
    std::vector<std::string> in_box;  // input while the failure box of our own is up
};

Key key_named(const std::string& k) {
    if (k == "tab" || k == "shift+tab") return Key::tab;
    if (k == "enter") return Key::enter;
    if (k == "kpenter") return Key::keypad_enter;
    if (k == "space") return Key::space;
    if (k == "escape") return Key::escape;
    throw std::invalid_argument("no key " + k);
}

// How the screen is drawn, read from its drawing.
std::string drawn_state(const ScreenState& s) {
    std::string focus = "none", pressed = "none";
    auto commands = describe(s, [](std::string_view text, const FontSpec&) { return static_cast<int>(text.size()) * 7; });
    for (const DrawCommand& d : commands) {
        if (d.kind != DrawCommand::Kind::button) continue;
        if (d.look.focused) focus = d.element->name;
        if (d.look.pressed) pressed = d.element->name;
    }
    std::string line = std::string(s.declared().name) + ": focus=" + focus + " pressed=" + pressed;
    if (const ElementSpec* des = s.declared().find("Des")) line += " Des=" + std::string(s.text(*des));
    return line;
}

void play(Session& session, RecordingPlatform& platform, const std::string& line) {
    std::istringstream in(line);
    std::string screen, verb, argument, flag;
    in >> verb;
    if (verb[0] == '@') {
        screen = verb.substr(1);
        in >> verb;
    } else if (session.active()) {
        screen = session.active()->declared().name;
    }
    in >> argument >> flag;
    if (verb == "close") return session.close_requested();
    if (verb == "state") return platform.calls.push_back(drawn_state(*session.active()));
    if (verb == "key")
        return session.key_down(screen, key_named(argument), argument == "shift+tab" ? Shift::down : Shift::up,
                                flag == "repeat" ? Repeat::yes : Repeat::no);
    if (verb == "release") return session.key_up(screen, key_named(argument));
    if (verb == "forget") return session.key_forgotten(screen, key_named(argument));
    const ScreenState* s = session.find(screen);
    ASSERT_NE(s, nullptr) << line;
    int x = 0, y = 0;
    if (argument != "off") {
        const ElementSpec* e = s->declared().find(argument);
        ASSERT_NE(e, nullptr) << line;
        Rect r = pixel_rect(*e);
        x = r.left + r.width / 2;
        y = r.top + r.height / 2;
    }
    if (verb == "move") return session.pointer_move(screen, x, y);
    if (verb == "down") return session.pointer_down(screen, x, y);
    if (verb == "up") return session.pointer_up(screen, x, y);
    FAIL() << "no verb in " << line;
}

const Program& lobby_program = lobby::program;

std::vector<Script> scripts() {
    return {
        // A key press acts once.
        {"HeldEnterOnTheMenuOpensTheBriefingOnly", &lobby_program,
         {"key enter", "key enter repeat", "key enter repeat", "state", "release enter", "key enter"},
         {"show Midpoint1", "hide Form1", "Midpoint1: focus=Command4 pressed=none Des=Continue the adventure...",
          "launch [Level1.exe] 2", "end 0"}},
        // The release of a quick press may reach the screen it hid.
        {"AReleaseReportedOnTheHiddenScreenCounts", &lobby_program,
         {"key enter", "@Form1 release enter", "key enter"},
         {"show Midpoint1", "hide Form1", "launch [Level1.exe] 2", "end 0"}},
        // A release lost on the way between windows, found when the next one gets the keyboard.
        {"AReleaseFoundLaterCounts", &lobby_program,
         {"key tab", "key tab", "key enter", "forget enter", "key enter", "state"},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "Story2: focus=Command4 pressed=none Des=Story 2 / 3, click to continue..."}},
        {"ASpaceFoundUpClicksNothing", &lobby_program, {"key space", "forget space", "state", "release space", "state"},
         {"Form1: focus=Command2 pressed=none Des=Select a mode from the menu...",
          "Form1: focus=Command2 pressed=none Des=Select a mode from the menu..."}},
        // Auto-repeat the platform reports as fresh presses.
        {"HeldEnterThroughTheStoryline", &lobby_program,
         {"down Command1", "up Command1", "key enter", "key enter", "key enter repeat", "key kpenter repeat", "state"},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "Story2: focus=Command4 pressed=none Des=Story 2 / 3, click to continue..."}},
        {"EnterHeldBeforeTheProgramStartedDoesNothing", &briefing::intro3,
         {"key enter repeat", "key enter", "key space repeat", "key space", "release space", "state", "release enter",
          "key enter"},
         {"Midpoint1: focus=Command4 pressed=none Des=Continue the adventure...", "launch [Level3.exe ] 2", "end 0"}},
        {"KeypadEnterAndEnterAreKeysOfTheirOwn", &briefing::intro2, {"key enter", "key kpenter"},
         {"launch [Level2.exe] 2", "end 0"}},
        // Space presses on the way down and clicks on the way up.
        {"SpaceClicksOnTheWayUp", &lobby_program, {"key space", "state", "key space repeat", "release space"},
         {"Form1: focus=Command2 pressed=Command2 Des=Select a mode from the menu...", "show Midpoint1", "hide Form1"}},
        {"TabWhileSpaceIsDownCancelsThePress", &lobby_program, {"key space", "key tab", "release space", "state"},
         {"Form1: focus=Command3 pressed=none Des=Select a mode from the menu..."}},
        {"ShiftTabWhileSpaceIsDownCancelsThePress", &lobby_program,
         {"key space", "key shift+tab", "release space", "state"},
         {"Form1: focus=Command4 pressed=none Des=Select a mode from the menu..."}},
        {"PointerOnAnotherButtonWhileSpaceIsDownCancelsThePress", &lobby_program,
         {"key space", "down Command4", "release space", "move off", "up off", "state"},
         {"Form1: focus=Command4 pressed=none Des=Select a mode from the menu..."}},
        {"TabRepeatsWhileHeld", &lobby_program, {"key tab", "key tab repeat", "key tab repeat", "state"},
         {"Form1: focus=Command4 pressed=none Des=Select a mode from the menu..."}},
        // A pointer press clicks only when released over the same button.
        {"DraggingOffAButtonAndBack", &lobby_program,
         {"down Command1", "state", "move off", "state", "move Command1", "state", "move off", "up off", "state"},
         {"Form1: focus=Command1 pressed=Command1 Des=Select a mode from the menu...",
          "Form1: focus=Command1 pressed=none Des=Select a mode from the menu...",
          "Form1: focus=Command1 pressed=Command1 Des=Learn a bit of history...",
          "Form1: focus=Command1 pressed=none Des=Learn a bit of history..."}},
        {"ReleasedOverAnotherButtonClicksNothing", &lobby_program,
         {"down Command2", "move Command3", "state", "up Command3", "state"},
         {"Form1: focus=Command2 pressed=none Des=About the creators...",
          "Form1: focus=Command2 pressed=none Des=About the creators..."}},
        {"DoublePressOnNext", &lobby_program,
         {"down Command1", "up Command1", "down Command4", "up Command4", "@Story1 down Command4", "@Story1 up Command4",
          "state"},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "Story2: focus=Command4 pressed=none Des=Story 2 / 3, click to continue..."}},
        {"DoubleEnterOnContinueStartsOneLevel", &briefing::intro4, {"key enter", "release enter", "key enter"},
         {"launch [Level4.exe ] 2", "end 0"}},
        {"PressedWhenTheScreenHidesIsForgotten", &lobby_program,
         {"down Command3", "key enter", "release enter", "key enter", "up off", "state"},
         {"show Form2", "hide Form1", "show Form1", "hide Form2",
          "Form1: focus=Command3 pressed=none Des=Select a mode from the menu..."}},
        // A hidden screen comes back exactly as it was left.
        {"TheMenuComesBackAsItWasLeft", &lobby_program,
         {"move Command3", "key tab", "key tab", "down Command3", "up Command3", "state", "key space", "release space",
          "state"},
         {"show Form2", "hide Form1", "Form2: focus=Command4 pressed=none Des=Click to return...", "show Form1",
          "hide Form2", "Form1: focus=Command3 pressed=none Des=About the creators..."}},
        {"StorylineLoopWithTheKeyboard", &lobby_program,
         {"key tab", "key tab", "key enter", "release enter", "key space", "release space", "key kpenter",
          "release kpenter", "key enter", "release enter", "key enter", "state"},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "show Story3", "hide Story2", "show Form1",
          "hide Story3", "show Story1", "hide Form1", "Story1: focus=Command4 pressed=none Des=Story 1 / 3, click to continue..."}},
        {"StorylineStateAfterTheLoop", &lobby_program,
         {"key tab", "key tab", "key enter", "release enter", "key enter", "release enter", "key enter",
          "release enter", "key enter", "release enter", "state"},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "show Story3", "hide Story2", "show Form1",
          "hide Story3", "Form1: focus=Command1 pressed=none Des=Select a mode from the menu..."}},
        {"EndingQuitWithSpace", &ending::program, {"move Command4", "key space", "release space", "key enter"}, {"end 0"}},
        {"InputAfterTheEndDoesNothing", &lobby_program, {"down Command4", "up Command4", "@Form1 key enter", "@Form1 close"},
         {"end 0"}},
        {"CloseRequestEndsTheProgram", &briefing::intro2, {"key space", "close", "release space"}, {"end 0"}},
        {"AFailedLaunchReportsAndEnds", &briefing::intro2, {"key enter", "release enter", "key enter"},
         {"launch [Level2.exe] 2", "report Level2.exe: No such file or directory", "end 2"}, true},
    };
}

// The failure box of our own: modal over the briefing, OK by Enter, Space,
// Escape, a click or a close request, and never by the key still held from
// Continue. The program then ends with status 2.
std::vector<Script> box_scripts() {
    const std::string launch = "launch [Level3.exe ] 2";
    const std::string box = "box \"intro3\" over Midpoint1: Could not start Level3.exe .||No such file or directory";
    const std::string up = "FailureBox: focus=Command1 pressed=none";
    auto script = [&](std::string name, std::vector<std::string> before, std::vector<std::string> in_box,
                      std::vector<std::string> expected) {
        return Script{std::move(name), &briefing::intro3, std::move(before), std::move(expected), true, std::move(in_box)};
    };
    return {
        script("EnterHeldFromContinueThenEnter", {"key enter"},
               {"key enter repeat", "key enter", "state", "release enter", "key enter"},
               {launch, box, up, "end 2"}),
        script("SpaceOnTheWayUp", {"key space", "release space"}, {"key space", "state", "release space"},
               {launch, box, "FailureBox: focus=Command1 pressed=Command1", "end 2"}),
        script("Escape", {"down Command4", "up Command4"}, {"key escape"}, {launch, box, "end 2"}),
        script("ClickOnOK", {"key kpenter"}, {"down off", "up off", "@Midpoint1 down Command4", "@Midpoint1 up Command4",
                                              "state", "down Command1", "up Command1"},
               {launch, box, up, "end 2"}),
        script("CloseRequest", {"key enter"}, {"close"}, {launch, box, "end 2"}),
    };
}

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Input : public ::testing::TestWithParam<Script> {};

TEST_P(Input, GivesExactlyTheseCallsAndLooks) {
    const Script& script = GetParam();
    RecordingPlatform platform;
    platform.launch_fails = script.launch_fails;
    platform.own_box = !script.in_box.empty();
    Session session(*script.program, platform);
    platform.session = &session;
    platform.in_box = [&] {
        for (const std::string& line : script.in_box) {
            SCOPED_TRACE("in the box: " + line);
            if (!session.modal_open()) {
                platform.calls.push_back("closed before " + line);
                return;
            }
            play(session, platform, line);
        }
        if (session.modal_open()) platform.calls.push_back("the box is still up");
    };
    session.start();
    ASSERT_EQ(platform.calls, std::vector<std::string>{"show " + std::string(script.program->flow.start_screen)});
    platform.calls.clear();
    for (const std::string& line : script.input) {
        SCOPED_TRACE(line);
        play(session, platform, line);
    }
    EXPECT_EQ(platform.calls, script.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, Input, ::testing::ValuesIn(scripts()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(FailureBox, Input, ::testing::ValuesIn(box_scripts()),
                         [](const auto& info) { return info.param.name; });

// Looks that change ask for a redraw of just what changed; the same hint
// again asks for none.
TEST(Input, RedrawsOnlyWhatChanged) {
    RecordingPlatform platform;
    Session session(lobby::program, platform);
    session.start();
    play(session, platform, "move Command2");
    play(session, platform, "move Command2");
    EXPECT_EQ(platform.redraws, std::vector<std::string>{"Form1.Des"});
    platform.redraws.clear();
    play(session, platform, "key space");
    EXPECT_EQ(platform.redraws, std::vector<std::string>{"Form1.Command2"});
    platform.redraws.clear();
    play(session, platform, "key tab");
    EXPECT_EQ(platform.redraws, (std::vector<std::string>{"Form1.Command2", "Form1.Command3"}));
}

// A window that cannot be created stops the action list: nothing after it
// runs, and the program ends with status 1.
TEST(Input, AScreenThatCannotBeShownEndsTheProgram) {
    RecordingPlatform platform;
    platform.show_fails = "Story1";
    Session session(lobby::program, platform);
    session.start();
    play(session, platform, "key tab");
    play(session, platform, "key tab");
    play(session, platform, "key enter");
    play(session, platform, "@Form1 key space");
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"show Form1", "show Story1", "end 1"}));
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.exit_status(), 1);
}

TEST(Input, AStartScreenThatCannotBeShownEndsTheProgram) {
    RecordingPlatform platform;
    platform.show_fails = "Story1";
    Session session(ending::program, platform);
    session.start();
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"show Story1", "end 1"}));
    EXPECT_EQ(session.exit_status(), 1);
}

}  // namespace
}  // namespace screens::testing
