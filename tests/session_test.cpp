// The input rules of every host, on the recording host: a script of raw
// input in, and out the host calls it causes and how the screen is then drawn
// (focus, pressed button, label texts).
//
// A script line is "[@Screen] verb [argument]", sent to the active screen
// unless a screen is named:
//   move|down|up Element   the pointer at the element's centre ("off": the
//                          background at the top-left corner)
//   key K [repeat]         a key goes down: tab, shift+tab, enter, kpenter,
//                          space, escape, f4, alt+f4, up, down, left, right;
//                          repeat: the platform's flag
//   release K              the key comes up
//   keyboard in|out        the screen's window gets the keyboard, or loses it
//   close                  the window system asks to close
//   dismissed              the player dismissed the system's failure box
//   pad N a|b|start|lb|rb down|up   a controller's button
//   pad N up|down|left|right|none T its D-pad from time T (ms)
//   pad N state C[+C..]|- X Y T [gone]  its whole state at time T: the
//                          controls held (a, b, start, lb, rb, dup, ddown,
//                          dleft, dright; -: none) and the left stick (y
//                          down); gone: read as the platform finds it unplugged
//   pad N removed          the controller is unplugged
//   tick T                 time T has come (held directions repeat)
//   focus Element          the platform's own controls moved the focus
//   state                  logs "Screen: focus=.. pressed=.. Des=.." of the active screen
//
// The start screen has the keyboard from the start.
// Each pad reports its whole state; the first state seen is its connection.
// A pad's first button or D-pad line connects it with nothing held first, so
// those lines read as presses; "pad N state" sets its every control, and
// connects it as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "briefing/briefing.h"
#include "ending/conclusion.h"
#include "lobby/credits.h"
#include "lobby/menu.h"
#include "lobby/storyline.h"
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
    if (k == "f4" || k == "alt+f4") return Key::f4;
    if (k == "up") return Key::up;
    if (k == "down") return Key::down;
    if (k == "left") return Key::left;
    if (k == "right") return Key::right;
    throw std::invalid_argument("no key " + k);
}

PadControl control_named(const std::string& c) {
    const std::pair<const char*, PadControl> controls[] = {
        {"a", PadControl::a},          {"b", PadControl::b},
        {"start", PadControl::start},  {"lb", PadControl::left_shoulder},
        {"rb", PadControl::right_shoulder}, {"dup", PadControl::dpad_up},
        {"ddown", PadControl::dpad_down},   {"dleft", PadControl::dpad_left},
        {"dright", PadControl::dpad_right}};
    for (auto [name, control] : controls)
        if (c == name) return control;
    throw std::invalid_argument("no pad control " + c);
}

// How the screen is drawn, read from its drawing.
std::string drawn_state(const ScreenState& s) {
    std::string focus = "none", pressed = "none";
    auto commands = describe(s, [](std::string_view text, const FontSpec&, int) { return static_cast<int>(text.size()) * 7; });
    for (const DrawCommand& d : commands) {
        if (d.kind != DrawCommand::Kind::button) continue;
        if (d.look.focused) focus = d.element->name;
        if (d.look.pressed) pressed = d.element->name;
    }
    std::string line = std::string(s.declared().name) + ": focus=" + focus + " pressed=" + pressed;
    if (const ElementSpec* des = s.declared().find("Des")) line += " Des=" + std::string(s.text(*des));
    return line;
}

// Plays script lines into a session, keeping each pad's state between them.
class Player {
public:
    Player(Session& session, RecordingHost& host) : session_(session), host_(host) {}

    void play(const std::string& line);

private:
    void pad(int id, const std::string& what, std::istringstream& in);
    // The pad's state as the platform would report it now: connected first,
    // with nothing held, the first time it is mentioned.
    PadState& pad_before_change(int id) {
        auto [it, added] = pads_.try_emplace(id);
        if (added) session_.pad_state(id, {}, now_);
        return it->second;
    }

    Session& session_;
    RecordingHost& host_;
    std::map<int, PadState> pads_;  // connected, as last reported
    Millis now_ = 0;
};

void Player::pad(int id, const std::string& what, std::istringstream& in) {
    std::string how;
    in >> how;
    if (what == "removed") {
        pads_.erase(id);
        return session_.pad_removed(id);
    }
    if (what == "state") {
        PadState state;
        std::string controls = how;
        int x = 0, y = 0;
        std::string gone;
        in >> x >> y >> now_ >> gone;
        state.attached = gone != "gone";
        for (std::size_t at = 0; controls != "-" && at < controls.size();) {
            std::size_t plus = controls.find('+', at);
            state.set(control_named(controls.substr(at, plus - at)), true);
            at = plus == std::string::npos ? controls.size() : plus + 1;
        }
        state.left_x = static_cast<std::int16_t>(x);
        state.left_y = static_cast<std::int16_t>(y);
        pads_[id] = state;
        return session_.pad_state(id, state, now_);
    }
    const std::pair<const char*, PadControl> buttons[] = {{"a", PadControl::a},
                                                          {"b", PadControl::b},
                                                          {"start", PadControl::start},
                                                          {"lb", PadControl::left_shoulder},
                                                          {"rb", PadControl::right_shoulder}};
    for (auto [name, button] : buttons) {
        if (what != name) continue;
        PadState& state = pad_before_change(id);
        state.set(button, how == "down");
        return session_.pad_state(id, state, now_);
    }
    const std::pair<const char*, PadControl> directions[] = {{"up", PadControl::dpad_up},
                                                             {"down", PadControl::dpad_down},
                                                             {"left", PadControl::dpad_left},
                                                             {"right", PadControl::dpad_right}};
    now_ = std::stoll(how);
    PadState& state = pad_before_change(id);
    for (auto [name, control] : directions) state.set(control, what == name);
    session_.pad_state(id, state, now_);
}

void Player::play(const std::string& line) {
    std::istringstream in(line);
    std::string screen, verb, argument, flag;
    in >> verb;
    if (verb[0] == '@') {
        screen = verb.substr(1);
        in >> verb;
    } else if (session_.active()) {
        screen = session_.active()->declared().name;
    }
    in >> argument;
    in >> flag;
    if (verb == "pad") return pad(std::stoi(argument), flag, in);
    if (verb == "close") return session_.close_requested();
    if (verb == "dismissed") return session_.failure_dismissed();
    if (verb == "tick") return session_.tick(now_ = std::stoll(argument));
    if (verb == "focus") return session_.focus_taken(screen, argument);
    if (verb == "state") return host_.calls.push_back(drawn_state(*session_.active()));
    if (verb == "key")
        return session_.key_down(screen, key_named(argument),
                                 {.shift = argument == "shift+tab", .alt = argument == "alt+f4"},
                                 flag == "repeat" ? Repeat::yes : Repeat::no);
    if (verb == "release") return session_.key_up(screen, key_named(argument));
    if (verb == "keyboard") return argument == "in" ? session_.keyboard_in(screen) : session_.keyboard_out(screen);
    const ScreenState* s = session_.find(screen);
    ASSERT_NE(s, nullptr) << line;
    int x = 0, y = 0;
    if (argument != "off") {
        const ElementSpec* e = s->declared().find(argument);
        ASSERT_NE(e, nullptr) << line;
        Rect r = pixel_rect(*e);
        x = r.left + r.width / 2;
        y = r.top + r.height / 2;
    }
    if (verb == "move") return session_.pointer_move(screen, x, y);
    if (verb == "down") return session_.pointer_down(screen, x, y);
    if (verb == "up") return session_.pointer_up(screen, x, y);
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
         {"key tab", "key tab", "key enter", "@Form1 keyboard out", "keyboard in", "key enter", "state"},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "Story2: focus=Command4 pressed=none Des=Story 2 / 3, click to continue..."}},
        {"ASpaceLostWithTheKeyboardClicksNothing", &lobby_program,
         {"key space", "keyboard out", "state", "keyboard in", "release space", "state"},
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
        // Alt+F4 asks to close, once per press, and not when held from before.
        {"AltF4EndsTheProgram", &lobby_program, {"key alt+f4", "@Form1 key enter"}, {"end 0"}},
        {"F4AloneDoesNothing", &lobby_program, {"key f4", "release f4", "state"},
         {"Form1: focus=Command2 pressed=none Des=Select a mode from the menu..."}},
        {"AltF4HeldFromBeforeDoesNothingUntilPressedAgain", &briefing::intro3,
         {"key alt+f4 repeat", "key alt+f4 repeat", "state", "release f4", "key alt+f4"},
         {"Midpoint1: focus=Command4 pressed=none Des=Continue the adventure...", "end 0"}},
        // An F4 let go while another program had the keyboard is up when it comes back.
        {"AnF4LetGoElsewhereLeavesAltF4Working", &lobby_program,
         {"key f4", "keyboard out", "keyboard in", "key alt+f4"}, {"end 0"}},
        // The arrows move the focus as the D-pad does, and repeat as the platform repeats them.
        {"ArrowsMoveTheFocusAndRepeat", &lobby_program,
         {"key down", "state", "key down repeat", "state", "key down", "state", "release down", "key left", "state"},
         {"Form1: focus=Command1 pressed=none Des=Select a mode from the menu...",
          "Form1: focus=Command3 pressed=none Des=Select a mode from the menu...",
          "Form1: focus=Command4 pressed=none Des=Select a mode from the menu...",
          "Form1: focus=Command3 pressed=none Des=Select a mode from the menu..."}},
        {"AnArrowHeldFromBeforeDoesNothingUntilReleased", &lobby_program,
         {"key down repeat", "key down repeat", "state", "release down", "key down", "state"},
         {"Form1: focus=Command2 pressed=none Des=Select a mode from the menu...",
          "Form1: focus=Command1 pressed=none Des=Select a mode from the menu..."}},
        {"DownThenSpaceOpensTheStoryline", &lobby_program, {"key down", "release down", "key space", "release space"},
         {"show Story1", "hide Form1"}},
        {"AnArrowWhileSpaceIsDownCancelsThePress", &lobby_program, {"key space", "key down", "release space", "state"},
         {"Form1: focus=Command1 pressed=none Des=Select a mode from the menu..."}},
        // The keyboard moving between our windows: the old one's loss may come last.
        {"TheKeyboardMovingOnInEitherOrder", &lobby_program,
         {"key tab", "key tab", "key enter", "release enter", "keyboard in", "@Form1 keyboard out", "pad 1 a down",
          "state", "pad 1 a up"},
         {"show Story1", "hide Form1", "Story1: focus=Command4 pressed=Command4 Des=Story 1 / 3, click to continue...",
          "show Story2", "hide Story1"}},
        // The platform's repeat flag on a key not seen going down: held from before.
        {"ASpaceFirstSeenRepeatingDoesNothing", &lobby_program,
         {"key space repeat", "key space repeat", "state", "release space", "state", "key space", "release space"},
         {"Form1: focus=Command2 pressed=none Des=Select a mode from the menu...",
          "Form1: focus=Command2 pressed=none Des=Select a mode from the menu...", "show Midpoint1", "hide Form1"}},
        {"ARepeatedSpaceDuringAPressDoesNotClickAgain", &lobby_program,
         {"key tab", "key tab", "key tab", "key space", "key space repeat", "key space", "release space", "key space"},
         {"end 0"}},
        {"AFailedLaunchReportsAndEnds", &briefing::intro2, {"key enter", "release enter", "key enter", "dismissed"},
         {"launch [Level2.exe] 2", "report Level2.exe: No such file or directory", "end 2"}, true},
    };
}

// The system's failure box (a host with one): the screens take no input
// while it is up, and the program ends with status 2 once it goes, however.
std::vector<Script> system_box_scripts() {
    const std::string launch = "launch [Level3.exe ] 2";
    const std::string report = "report Level3.exe : No such file or directory";
    auto script = [&](std::string name, std::vector<std::string> input, std::vector<std::string> expected) {
        return Script{std::move(name), &briefing::intro3, std::move(input), std::move(expected), true};
    };
    return {
        script("TheScreensTakeNoInputUntilItGoes",
               {"key space", "release space", "key tab", "key enter", "release enter", "down Command4", "up Command4",
                "pad 1 a down", "pad 1 a up", "dismissed", "@Midpoint1 key enter", "close"},
               {launch, report, "end 2"}),
        script("ACloseRequestEndsWithStatus2", {"down Command4", "up Command4", "close", "dismissed"},
               {launch, report, "end 2"}),
        script("AltF4TakesNoPartWhileItIsUp", {"key enter", "key alt+f4", "dismissed"}, {launch, report, "end 2"}),
    };
}

// The failure box of our own: modal over the briefing, OK by Enter, Space,
// Escape, a click or a close request, and never by the key still held from
// Continue. The program then ends with status 2.
std::vector<Script> box_scripts() {
    const std::string launch = "launch [Level3.exe ] 2";
    const std::string box = "box \"intro3\" over Midpoint1: Could not start Level3.exe .||No such file or directory";
    const std::string up = "FailureBox: focus=Command1 pressed=none";
    const std::string gone = "hide FailureBox";  // the session hides the box it showed
    auto script = [&](std::string name, std::vector<std::string> before, std::vector<std::string> in_box,
                      std::vector<std::string> expected) {
        return Script{std::move(name), &briefing::intro3, std::move(before), std::move(expected), true, std::move(in_box)};
    };
    return {
        script("EnterHeldFromContinueThenEnter", {"key enter"},
               {"key enter repeat", "key enter", "state", "release enter", "key enter"},
               {launch, box, up, gone, "end 2"}),
        script("SpaceOnTheWayUp", {"key space", "release space"}, {"key space", "state", "release space"},
               {launch, box, "FailureBox: focus=Command1 pressed=Command1", gone, "end 2"}),
        script("Escape", {"down Command4", "up Command4"}, {"key escape"}, {launch, box, gone, "end 2"}),
        script("ClickOnOK", {"key kpenter"}, {"down off", "up off", "@Midpoint1 down Command4", "@Midpoint1 up Command4",
                                              "state", "down Command1", "up Command1"},
               {launch, box, up, gone, "end 2"}),
        script("CloseRequest", {"key enter"}, {"close"}, {launch, box, gone, "end 2"}),
        script("PadA", {"pad 1 start down", "pad 1 start up"}, {"pad 1 b down", "state", "pad 1 a down", "pad 1 a up"},
               {launch, box, up, gone, "end 2"}),
        script("AltF4", {"key enter", "release enter"}, {"key alt+f4"}, {launch, box, gone, "end 2"}),
        script("APadHeldFromContinueThenA", {"pad 2 a down", "down Command4", "up Command4"},
               {"pad 2 a up", "state", "pad 2 a down", "state", "pad 2 a up"},
               {launch, box, up, "FailureBox: focus=Command1 pressed=Command1", gone, "end 2"}),
        script("TheScreenBeneathTakesNoKeys", {"key enter", "release enter"},
               {"@Midpoint1 key space", "@Midpoint1 release space", "@Midpoint1 key enter", "state", "key escape"},
               {launch, box, up, gone, "end 2"}),
    };
}

// A controller alone: directions, shoulders, A and Start, the repeat of a
// held direction on the clock, presses held across screens, unplugging.
std::vector<Script> pad_scripts() {
    const std::string menu = "Form1: focus=";
    const std::string hint = " Des=Select a mode from the menu...";
    return {
        {"DownThroughTheMenuAndBackUp", &lobby_program,
         {"pad 1 down 0", "state", "pad 1 none 10", "pad 1 down 20", "state", "pad 1 none 30", "pad 1 down 40", "state",
          "pad 1 none 50", "pad 1 down 60", "state", "pad 1 none 70", "pad 1 up 80", "state", "pad 1 none 90",
          "pad 1 left 100", "state"},
         {menu + "Command1 pressed=none" + hint, menu + "Command3 pressed=none" + hint,
          menu + "Command4 pressed=none" + hint, menu + "Command4 pressed=none" + hint,
          menu + "Command3 pressed=none" + hint, menu + "Command3 pressed=none" + hint}},
        {"LeftFromQuitGoesToCredits", &lobby_program,
         {"pad 1 lb down", "pad 1 lb up", "state", "pad 1 left 0", "state", "pad 1 none 5", "pad 1 right 6", "state"},
         {menu + "Command4 pressed=none" + hint, menu + "Command3 pressed=none" + hint,
          menu + "Command4 pressed=none" + hint}},
        {"ShouldersStepThroughTheTabOrder", &lobby_program,
         {"pad 1 rb down", "pad 1 rb down", "pad 1 rb up", "state", "pad 1 rb down", "pad 1 rb up", "pad 1 lb down",
          "pad 1 lb up", "pad 1 lb down", "pad 1 lb up", "pad 1 lb down", "pad 1 lb up", "state"},
         {menu + "Command3 pressed=none" + hint, menu + "Command4 pressed=none" + hint}},
        {"AHeldDirectionRepeatsOnTheClock", &lobby_program,
         {"pad 1 rb down", "pad 1 rb up", "pad 1 up 1000", "state", "tick 1399", "state", "tick 1400", "state",
          "tick 1549", "state", "tick 1550", "state"},
         {menu + "Command1 pressed=none" + hint, menu + "Command1 pressed=none" + hint,
          menu + "Command2 pressed=none" + hint, menu + "Command2 pressed=none" + hint,
          menu + "Command2 pressed=none" + hint}},
        {"TheRepeatComesAfter400AndEvery150", &lobby_program,
         {"pad 1 down 1000", "tick 1399", "state", "tick 1400", "state", "tick 1549", "state", "tick 1550", "state",
          "tick 1700", "state"},
         {menu + "Command1 pressed=none" + hint, menu + "Command3 pressed=none" + hint,
          menu + "Command3 pressed=none" + hint, menu + "Command4 pressed=none" + hint,
          menu + "Command4 pressed=none" + hint}},
        {"APressesLikeSpace", &lobby_program, {"pad 1 a down", "state", "pad 1 a down", "pad 1 a up"},
         {menu + "Command2 pressed=Command2" + hint, "show Midpoint1", "hide Form1"}},
        {"StartPressesToo", &briefing::intro2, {"pad 2 start down", "pad 2 start up"}, {"launch [Level2.exe] 2", "end 0"}},
        {"BDoesNothing", &lobby_program, {"pad 1 down 0", "pad 1 b down", "pad 1 b up", "state"},
         {menu + "Command1 pressed=none" + hint}},
        {"AHeldAcrossAScreenChangeDoesNothingThere", &lobby_program,
         {"pad 1 down 0", "pad 1 none 1", "pad 2 a down", "key enter", "state", "pad 2 a up", "state", "pad 2 a down",
          "pad 2 a up"},
         {"show Story1", "hide Form1", "Story1: focus=Command4 pressed=none Des=Story 1 / 3, click to continue...",
          "Story1: focus=Command4 pressed=none Des=Story 1 / 3, click to continue...", "show Story2", "hide Story1"}},
        {"ADirectionHeldAcrossAScreenChangeDoesNotRepeatThere", &lobby_program,
         {"pad 1 rb down", "pad 1 rb up", "pad 1 a down", "pad 1 a up", "pad 1 up 100", "pad 1 a down", "pad 1 a up",
          "tick 5000", "state", "pad 1 none 5001", "pad 1 up 5002", "state"},
         {"show Form2", "hide Form1", "show Form1", "hide Form2", menu + "Command3 pressed=none" + hint,
          menu + "Command1 pressed=none" + hint}},
        {"UnpluggingMidPressCancelsIt", &lobby_program,
         {"pad 1 a down", "state", "pad 1 removed", "state", "pad 1 a up", "pad 2 a down", "pad 1 removed", "state",
          "pad 2 a up"},
         {menu + "Command2 pressed=Command2" + hint, menu + "Command2 pressed=none" + hint,
          menu + "Command2 pressed=Command2" + hint, "show Midpoint1", "hide Form1"}},
        {"TwoPadsCount", &briefing::intro4, {"pad 1 down 0", "pad 7 a down", "pad 7 a up"},
         {"launch [Level4.exe ] 2", "end 0"}},
        {"ThroughTheWholeLobbyWithAPad", &lobby_program,
         {"pad 1 down 0", "pad 1 none 1", "pad 1 a down", "pad 1 a up", "pad 1 a down", "pad 1 a up", "pad 1 start down",
          "pad 1 start up", "pad 1 a down", "pad 1 a up", "pad 1 lb down", "pad 1 lb up", "pad 1 a down", "pad 1 a up",
          "pad 1 a down", "pad 1 a up", "pad 1 up 10", "pad 1 none 11", "pad 1 up 12", "pad 1 none 13", "pad 1 a down",
          "pad 1 a up", "pad 1 a down", "pad 1 a up"},
         {"show Story1", "hide Form1", "show Story2", "hide Story1", "show Story3", "hide Story2", "show Form1",
          "hide Story3", "show Form2", "hide Form1", "show Form1", "hide Form2", "show Midpoint1", "hide Form1",
          "launch [Level1.exe] 2", "end 0"}},
        {"TheEndingWithAPad", &ending::program, {"pad 3 up 0", "pad 3 a down", "pad 3 a up"}, {"end 0"}},
        // Raw states: the first is the pad's connection, and what it holds
        // then was pressed before.
        {"AHeldWhenConnectedDoesNothingUntilReleased", &lobby_program,
         {"pad 1 state a 0 0 0", "state", "pad 1 state - 0 0 10", "state", "pad 1 state a 0 0 20", "state",
          "pad 1 state - 0 0 30"},
         {menu + "Command2 pressed=none" + hint, menu + "Command2 pressed=none" + hint,
          menu + "Command2 pressed=Command2" + hint, "show Midpoint1", "hide Form1"}},
        {"ADirectionHeldWhenConnectedNeitherMovesNorRepeats", &lobby_program,
         {"pad 1 state - 0 20000 0", "tick 1000", "state", "pad 1 state - 0 0 1001", "pad 1 state ddown 0 0 1002",
          "state"},
         {menu + "Command2 pressed=none" + hint, menu + "Command1 pressed=none" + hint}},
        {"ADirectionHeldWhenConnectedThenAnotherMoves", &lobby_program,
         {"pad 1 state ddown 0 0 0", "pad 1 state dright 0 0 10", "state"}, {menu + "Command4 pressed=none" + hint}},
        {"TheStickInsideItsDeadZoneDoesNothing", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state - 8191 -8191 10", "pad 1 state - -8191 8191 20", "tick 2000", "state",
          "pad 1 state - 0 8192 2010", "state"},
         {menu + "Command2 pressed=none" + hint, menu + "Command1 pressed=none" + hint}},
        // Leaning on both axes, the stick goes the way it leans on most.
        {"TheStickAlongTheAxisItLeansOnMost", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state - 9000 20000 10", "state", "pad 1 state - 0 0 20",
          "pad 1 state - 20000 9000 30", "state", "pad 1 state - 0 0 40", "pad 1 state - -15000 -14999 50", "state"},
         {menu + "Command1 pressed=none" + hint, menu + "Command4 pressed=none" + hint,
          menu + "Command3 pressed=none" + hint}},
        {"TheDpadGoesBeforeTheStick", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state dright 0 20000 10", "state"}, {menu + "Command4 pressed=none" + hint}},
        // The same direction from another control, or the stick further the
        // same way, is no new move: the clock runs on.
        {"TheRepeatClockRunsWhileTheDirectionHolds", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state - 0 9000 1000", "state", "pad 1 state - 0 32767 1100",
          "pad 1 state ddown 0 32767 1200", "tick 1399", "state", "tick 1400", "state", "pad 1 state ddown 0 0 1500",
          "tick 1549", "state", "tick 1550", "state"},
         {menu + "Command1 pressed=none" + hint, menu + "Command1 pressed=none" + hint,
          menu + "Command3 pressed=none" + hint, menu + "Command3 pressed=none" + hint,
          menu + "Command4 pressed=none" + hint}},
        {"ALateTickRepeatsOnceAndKeepsTheInterval", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state ddown 0 0 1000", "tick 2000", "state", "tick 2149", "state", "tick 2150",
          "state"},
         {menu + "Command3 pressed=none" + hint, menu + "Command3 pressed=none" + hint,
          menu + "Command4 pressed=none" + hint}},
        {"AnUnchangedStateChangesNothing", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state a 0 0 10", "pad 1 state a 0 0 20", "pad 1 state a 0 0 30", "state"},
         {menu + "Command2 pressed=Command2" + hint}},
        {"RemovedMidPressThenBackWithAHeld", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state a 0 0 10", "pad 1 removed", "state", "pad 1 state a 0 0 30",
          "pad 1 state - 0 0 40", "state", "pad 1 state a 0 0 50", "pad 1 state - 0 0 60"},
         {menu + "Command2 pressed=none" + hint, menu + "Command2 pressed=none" + hint, "show Midpoint1",
          "hide Form1"}},
        {"OnePadsRemovalLeavesAnothersPress", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 2 state - 0 0 0", "pad 2 state a 0 0 10", "pad 1 removed", "state",
          "pad 2 state - 0 0 20"},
         {menu + "Command2 pressed=Command2" + hint, "show Midpoint1", "hide Form1"}},
        // Pads count only while one of our windows has the keyboard.
        {"APadDoesNothingWhileTheKeyboardIsElsewhere", &lobby_program,
         {"keyboard out", "pad 1 a down", "pad 1 a up", "pad 1 down 0", "tick 5000", "state", "keyboard in",
          "tick 6000", "state", "pad 1 none 6001", "pad 1 down 6002", "pad 1 a down", "pad 1 a up"},
         {menu + "Command2 pressed=none" + hint, menu + "Command2 pressed=none" + hint, "show Story1", "hide Form1"}},
        {"TheKeyboardLeavingCancelsAPadsPress", &lobby_program,
         {"pad 1 a down", "keyboard out", "state", "pad 1 a up", "keyboard in", "pad 1 a down", "keyboard out",
          "keyboard in", "pad 1 a up", "state", "pad 1 a down", "pad 1 a up"},
         {menu + "Command2 pressed=none" + hint, menu + "Command2 pressed=none" + hint, "show Midpoint1",
          "hide Form1"}},
        {"AHeldDirectionStopsRepeatingWhileTheKeyboardIsElsewhere", &lobby_program,
         {"pad 1 down 1000", "keyboard out", "tick 1400", "tick 1550", "keyboard in", "tick 1700", "state"},
         {menu + "Command1 pressed=none" + hint}},
        // SDL releases what a pad held as it reports the pad gone.
        {"AReleaseReadAsThePadGoesIsNoClick", &lobby_program,
         {"pad 1 state - 0 0 0", "pad 1 state a 0 0 10", "pad 1 state - 0 0 20 gone", "state", "pad 1 removed",
          "pad 1 state - 0 0 30", "state"},
         {menu + "Command2 pressed=none" + hint, menu + "Command2 pressed=none" + hint}},
        // Native buttons take the focus themselves; the pad moves on from there.
        {"FocusTakenByTheSystemsControls", &lobby_program,
         {"pad 1 a down", "focus Command4", "state", "pad 1 a up", "pad 1 up 0", "state"},
         {menu + "Command4 pressed=none" + hint, menu + "Command3 pressed=none" + hint}},
    };
}

// Where each direction moves the focus from each button, on every screen.
TEST(PadNavigation, EveryScreen) {
    struct Row {
        const ScreenSpec* screen;
        const char* from;
        Direction toward;
        const char* to;
    };
    const Row rows[] = {
        {&lobby::form1, "Command2", Direction::down, "Command1"},
        {&lobby::form1, "Command1", Direction::down, "Command3"},
        {&lobby::form1, "Command3", Direction::down, "Command4"},
        {&lobby::form1, "Command4", Direction::down, "Command4"},
        {&lobby::form1, "Command4", Direction::up, "Command3"},
        {&lobby::form1, "Command4", Direction::left, "Command3"},
        {&lobby::form1, "Command4", Direction::right, "Command4"},
        {&lobby::form1, "Command3", Direction::up, "Command1"},
        {&lobby::form1, "Command1", Direction::up, "Command2"},
        {&lobby::form1, "Command2", Direction::up, "Command2"},
        {&lobby::form1, "Command2", Direction::right, "Command4"},
        {&lobby::form1, "Command2", Direction::left, "Command2"},
        {&lobby::form1, "Command1", Direction::right, "Command4"},
        {&lobby::story1, "Command4", Direction::up, "Command4"},
        {&lobby::story2, "Command4", Direction::left, "Command4"},
        {&lobby::story3, "Command4", Direction::right, "Command4"},
        {&lobby::form2, "Command4", Direction::down, "Command4"},
        {&briefing::level1_screen, "Command4", Direction::up, "Command4"},
        {&briefing::level2_screen, "Command4", Direction::left, "Command4"},
        {&briefing::level3_screen, "Command4", Direction::down, "Command4"},
        {&briefing::level4_screen, "Command4", Direction::right, "Command4"},
        {&ending::story1, "Command4", Direction::up, "Command4"},
    };
    for (const Row& r : rows) {
        Focus focus(*r.screen);
        focus.focus(*r.screen->find(r.from));
        focus.move(r.toward);
        EXPECT_EQ(focus.focused()->name, r.to) << r.screen->name << " " << r.from << " " << static_cast<int>(r.toward);
    }
}

// The arrow keys on every screen of every program, beside the D-pad from
// the same button: one rule for both.
TEST(ArrowKeys, MoveAsTheDpadOnEveryScreen) {
    struct Row {
        const Program* program;
        std::vector<std::string> to_screen;  // script lines that show it
        std::string screen;
    };
    const Row rows[] = {
        {&lobby_program, {}, "Form1"},
        {&lobby_program, {"key tab", "key tab", "key enter"}, "Story1"},
        {&lobby_program, {"key tab", "key tab", "key enter", "release enter", "key enter"}, "Story2"},
        {&lobby_program, {"key tab", "key tab", "key enter", "release enter", "key enter", "release enter", "key enter"},
         "Story3"},
        {&lobby_program, {"key tab", "key enter"}, "Form2"},
        {&lobby_program, {"key enter"}, "Midpoint1"},
        {&briefing::intro2, {}, "Midpoint1"},
        {&briefing::intro3, {}, "Midpoint1"},
        {&briefing::intro4, {}, "Midpoint1"},
        {&ending::program, {}, "Story1"},
    };
    const std::pair<const char*, const char*> ways[] = {{"up", "up"}, {"down", "down"}, {"left", "left"}, {"right", "right"}};
    for (const Row& r : rows) {
        const ScreenSpec* declared = r.program->find_screen(r.screen);
        ASSERT_NE(declared, nullptr) << r.screen;
        for (const ElementSpec& from : declared->elements) {
            if (from.kind != ElementKind::button) continue;
            for (auto [key, dpad] : ways) {
                // The same start, then the arrow in one session and the D-pad in another.
                auto focus_after = [&](const std::string& line) {
                    RecordingHost host;
                    Session session(*r.program, host);
                    Player player(session, host);
                    session.start();
                    session.keyboard_in(r.program->flow.start_screen);
                    for (const std::string& l : r.to_screen) player.play(l);
                    EXPECT_EQ(session.active()->declared().name, r.screen);
                    player.play("focus " + std::string(from.name));
                    player.play(line);
                    const ElementSpec* f = session.active()->focus.focused();
                    return f ? std::string(f->name) : "none";
                };
                std::string by_key = focus_after(std::string("key ") + key);
                std::string by_pad = focus_after(std::string("pad 1 ") + dpad + " 0");
                EXPECT_EQ(by_key, by_pad) << r.screen << " from " << from.name << " " << key;
            }
        }
    }
}

// The direction a pad's raw state holds: the D-pad first, in the order up,
// down, left, right; else the stick past a quarter of its range (8192) on
// either axis, along the axis it leans on most, sideways on a tie.
TEST(PadDirection, FromRawState) {
    using enum PadControl;
    struct Row {
        std::uint32_t down;
        int x, y;
        std::optional<Direction> expected;
    };
    auto bits = [](std::initializer_list<PadControl> controls) {
        PadState s;
        for (PadControl c : controls) s.set(c, true);
        return s.down;
    };
    const Row rows[] = {
        {0, 0, 0, std::nullopt},
        {0, 8191, 8191, std::nullopt},
        {0, -8191, -8191, std::nullopt},
        {0, 8192, 0, Direction::right},
        {0, -8192, 0, Direction::left},
        {0, 0, 8192, Direction::down},
        {0, 0, -8192, Direction::up},
        {0, 9000, 9000, Direction::right},
        {0, -9000, 9000, Direction::left},
        {0, 9000, -9001, Direction::up},
        {0, 8191, 8192, Direction::down},
        {0, -32768, 32767, Direction::left},
        {0, 0, -32768, Direction::up},
        {bits({dpad_up, dpad_down}), 0, 0, Direction::up},
        {bits({dpad_left, dpad_right}), 0, 0, Direction::left},
        {bits({dpad_down, dpad_left}), 0, 0, Direction::down},
        {bits({dpad_right}), 0, -32768, Direction::right},
        {bits({a, b, start, left_shoulder, right_shoulder}), 0, 0, std::nullopt},
    };
    for (const Row& r : rows) {
        PadState state{.down = r.down, .left_x = static_cast<std::int16_t>(r.x), .left_y = static_cast<std::int16_t>(r.y)};
        EXPECT_EQ(direction_of(state), r.expected) << "controls " << r.down << " stick " << r.x << "," << r.y;
    }
}

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Input : public ::testing::TestWithParam<Script> {};

TEST_P(Input, GivesExactlyTheseCallsAndLooks) {
    const Script& script = GetParam();
    RecordingHost host;
    host.launch_fails = script.launch_fails;
    host.own_box = !script.in_box.empty();
    Session session(*script.program, host);
    host.session = &session;
    Player player(session, host);
    session.start();
    session.keyboard_in(script.program->flow.start_screen);
    ASSERT_EQ(host.calls, std::vector<std::string>{"show " + std::string(script.program->flow.start_screen)});
    host.calls.clear();
    for (const std::string& line : script.input) {
        SCOPED_TRACE(line);
        player.play(line);
    }
    for (const std::string& line : script.in_box) {
        SCOPED_TRACE("in the box: " + line);
        if (!session.modal_open()) {
            host.calls.push_back("closed before " + line);
            break;
        }
        player.play(line);
    }
    if (session.modal_open()) host.calls.push_back("the box is still up");
    EXPECT_EQ(host.calls, script.expected);
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, Input, ::testing::ValuesIn(scripts()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Controllers, Input, ::testing::ValuesIn(pad_scripts()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(FailureBox, Input, ::testing::ValuesIn(box_scripts()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(SystemFailureBox, Input, ::testing::ValuesIn(system_box_scripts()),
                         [](const auto& info) { return info.param.name; });

// Looks that change ask for a redraw of just what changed; the same hint
// again asks for none.
TEST(Input, RedrawsOnlyWhatChanged) {
    RecordingHost host;
    Session session(lobby::program, host);
    Player player(session, host);
    session.start();
    player.play("move Command2");
    player.play("move Command2");
    EXPECT_EQ(host.redraws, std::vector<std::string>{"Form1.Des"});
    host.redraws.clear();
    player.play("key space");
    EXPECT_EQ(host.redraws, std::vector<std::string>{"Form1.Command2"});
    host.redraws.clear();
    player.play("key tab");
    EXPECT_EQ(host.redraws, (std::vector<std::string>{"Form1.Command2", "Form1.Command3"}));
}

// A window that cannot be created stops the action list: nothing after it
// runs, and the program ends with status 1.
TEST(Input, AScreenThatCannotBeShownEndsTheProgram) {
    RecordingHost host;
    host.show_fails = "Story1";
    Session session(lobby::program, host);
    Player player(session, host);
    session.start();
    player.play("key tab");
    player.play("key tab");
    player.play("key enter");
    player.play("@Form1 key space");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"show Form1", "show Story1", "end 1"}));
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.exit_status(), 1);
}

// Once the box has gone the program has ended: nothing reaches the runner
// or the host again, the screen beneath included.
TEST(Input, NothingRunsAfterTheBoxGoes) {
    RecordingHost host;
    host.launch_fails = true;
    host.own_box = true;
    Session session(briefing::intro3, host);
    host.session = &session;
    Player player(session, host);
    session.start();
    for (const char* line : {"key enter", "release enter", "key escape"}) player.play(line);
    const std::vector<std::string> ended = host.calls;
    ASSERT_EQ(ended.back(), "end 2");
    for (const char* line : {"@Midpoint1 key enter", "@FailureBox key enter", "@Midpoint1 down Command4",
                             "@Midpoint1 up Command4", "pad 1 a down", "pad 1 a up", "close", "dismissed", "tick 9999"})
        player.play(line);
    EXPECT_EQ(host.calls, ended);
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.exit_status(), 2);
    EXPECT_EQ(session.active(), nullptr);
}

// The hosts let the pads go as a level starts, from inside the click a pad's
// release made (here with more of its controls changing in the same state):
// the pad counts again from its next state, a connection, and what it holds
// then does nothing until released.
TEST(Input, APadLetGoByTheLaunchItClicked) {
    RecordingHost host;
    host.launch_fails = true;
    host.own_box = true;
    host.pads_let_go = {1, 2};
    Session session(briefing::intro3, host);
    host.session = &session;
    Player player(session, host);
    session.start();
    session.keyboard_in("Midpoint1");
    for (const char* line : {"pad 2 state - 0 0 0", "pad 1 state - 0 0 0", "pad 1 state a 0 0 10",
                             "pad 1 state rb+dleft 0 0 20", "state", "pad 1 state a 0 0 30", "state",
                             "pad 1 state - 0 0 40", "state", "pad 1 state a 0 0 50", "state", "pad 1 state - 0 0 60"})
        player.play(line);
    const std::string box = "box \"intro3\" over Midpoint1: Could not start Level3.exe .||No such file or directory";
    EXPECT_EQ(host.calls, (std::vector<std::string>{"show Midpoint1", "launch [Level3.exe ] 2", box,
                                                    "FailureBox: focus=Command1 pressed=none",
                                                    "FailureBox: focus=Command1 pressed=none",
                                                    "FailureBox: focus=Command1 pressed=none",
                                                    "FailureBox: focus=Command1 pressed=Command1", "hide FailureBox",
                                                    "end 2"}));
}

// A box whose window cannot be made ends the program with status 2 at once.
TEST(Input, ABoxThatCannotBeShownEndsWithStatus2) {
    RecordingHost host;
    host.launch_fails = true;
    host.own_box = true;
    host.show_fails = "FailureBox";
    Session session(briefing::intro3, host);
    host.session = &session;
    Player player(session, host);
    session.start();
    player.play("key enter");
    ASSERT_EQ(host.calls.size(), 4u);
    EXPECT_EQ(host.calls[1], "launch [Level3.exe ] 2");
    EXPECT_EQ(host.calls[2].rfind("box ", 0), 0u) << host.calls[2];
    EXPECT_EQ(host.calls[3], "end 2");
    EXPECT_FALSE(session.modal_open());
    EXPECT_TRUE(session.ended());
    EXPECT_EQ(session.exit_status(), 2);
}

TEST(Input, AStartScreenThatCannotBeShownEndsTheProgram) {
    RecordingHost host;
    host.show_fails = "Story1";
    Session session(ending::program, host);
    session.start();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"show Story1", "end 1"}));
    EXPECT_EQ(session.exit_status(), 1);
}

// A screen hidden, or left for another, with a button pressed by a key or
// held by the pointer: the core asks for that button again, drawn unpressed,
// so a host showing the press on a control of its own takes it off.
TEST(Input, AScreenLeftMidPressRedrawsItsButtonUnpressed) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // leaves a press under way
        const char* leave;                // clicks, and the screen goes
        std::string button;
    };
    const Case cases[] = {
        {"Space held, Enter clicks", {"key space"}, "key enter", "Form1.Command2"},
        {"the pointer held, Enter clicks", {"down Command3"}, "key enter", "Form1.Command3"},
        {"a pad's A held, Enter clicks", {"pad 1 a down"}, "key enter", "Form1.Command2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        Session session(lobby::program, host);
        Player player(session, host);
        session.start();
        session.keyboard_in("Form1");
        for (const std::string& line : c.before) player.play(line);
        ASSERT_NE(session.find("Form1")->pressed(), nullptr);
        host.redraws.clear();
        player.play(c.leave);
        ASSERT_NE(session.active(), session.find("Form1"));
        EXPECT_EQ(session.find("Form1")->pressed(), nullptr);
        EXPECT_NE(std::find(host.redraws.begin(), host.redraws.end(), c.button), host.redraws.end());
    }
}

// The box of our own is a dialog modal over the screen that launched, as the
// hosts and readers are told; the screen beneath is neither.
TEST(Input, TheBoxIsADialogModalOverTheScreenThatLaunched) {
    RecordingHost host;
    host.launch_fails = true;
    host.own_box = true;
    Session session(briefing::intro3, host);
    host.session = &session;
    Player player(session, host);
    session.start();
    const ScreenState& briefing = *session.find("Midpoint1");
    EXPECT_FALSE(session.is_dialog(briefing));
    EXPECT_EQ(session.modal_over(briefing), nullptr);
    player.play("key enter");
    ASSERT_TRUE(session.modal_open());
    const ScreenState& box = *session.active();
    EXPECT_TRUE(session.is_dialog(box));
    EXPECT_EQ(session.modal_over(box), &briefing);
    EXPECT_EQ(session.modal_over(briefing), nullptr);
    EXPECT_EQ(session.describe(box, {}).self.role, AccessibleRole::dialog);
    EXPECT_EQ(session.describe(briefing, {}).self.role, AccessibleRole::screen);
}

// The keyboard coming to one of our windows that is not the active screen's
// (the screen beneath the box, one on its way out) is given back to the
// active screen's window; coming to it, or after the end, nothing is asked.
TEST(Input, TheActiveScreenTakesTheKeyboardBack) {
    struct Case {
        const char* what;
        const Program* program;
        bool launch_fails;
        std::vector<std::string> input;
        std::vector<std::string> activated;
    };
    const Case cases[] = {
        {"to the screen beneath the box", &briefing::intro3, true,
         {"key enter", "release enter", "@Midpoint1 keyboard in", "@FailureBox keyboard in"}, {"FailureBox"}},
        {"to a screen hidden as the next one came", &lobby_program, false,
         {"key tab", "key tab", "key enter", "release enter", "@Form1 keyboard in", "@Story1 keyboard in"},
         {"Story1"}},
        {"to the active screen", &lobby_program, false, {"@Form1 keyboard out", "@Form1 keyboard in"}, {}},
        {"after the end", &briefing::intro2, false, {"key enter", "@Midpoint1 keyboard in"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        host.launch_fails = c.launch_fails;
        host.own_box = c.launch_fails;
        Session session(*c.program, host);
        host.session = &session;
        Player player(session, host);
        session.start();
        session.keyboard_in(c.program->flow.start_screen);
        for (const std::string& line : c.input) player.play(line);
        EXPECT_EQ(host.activated, c.activated);
    }
}

// The default button, which a host's dialog manager presses for Enter, is the
// core's focus: it follows the platform's controls where the core takes their
// focus, and stays where the core does not.
TEST(Input, TheDefaultButtonIsTheCoresFocus) {
    RecordingHost host;
    Session session(lobby::program, host);
    Player player(session, host);
    session.start();
    const std::pair<const char*, const char*> steps[] = {
        {"focus Command4", "Command4"},
        {"key tab", "Command2"},
        {"focus Des", "Command2"},             // a label takes no focus
        {"@Story1 focus Command4", "Command2"},  // nor a screen not shown
        {"key down", "Command1"},
    };
    for (auto [line, expected] : steps) {
        SCOPED_TRACE(line);
        player.play(line);
        const ScreenState& menu = *session.find("Form1");
        AccessibleScreen described = session.describe(menu, {});
        std::vector<std::string> defaults;
        for (const AccessibleElement& e : described.children)
            if (e.states.is_default) defaults.emplace_back(e.element->name);
        EXPECT_EQ(defaults, std::vector<std::string>{expected});
        EXPECT_EQ(std::string(menu.focus.focused()->name), expected);
    }
}

}  // namespace
}  // namespace screens::testing
