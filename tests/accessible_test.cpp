// What a screen reader is told: each screen described from its declarations
// and live state, and the changes the session announces as the player moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "briefing/intros.h"
#include "lobby/lobby.h"
#include "recording_host.h"
#include "screens/accessible.h"
#include "screens/failure_box.h"

namespace screens::testing {
namespace {

std::string role_name(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::screen: return "screen";
    case AccessibleRole::dialog: return "dialog";
    case AccessibleRole::label: return "label";
    case AccessibleRole::push_button: return "button";
    case AccessibleRole::picture: return "picture";
    }
    return "?";
}

// "role 'name' [focused] [default] [pressed]", one line per child.
std::vector<std::string> outline(const AccessibleScreen& a) {
    std::vector<std::string> lines;
    for (const AccessibleElement& c : a.children) {
        std::string line = role_name(c.role) + " '" + std::string(c.name) + "'";
        if (c.states.focused) line += " focused";
        if (c.states.is_default) line += " default";
        if (c.states.pressed) line += " pressed";
        lines.push_back(line);
    }
    return lines;
}

int measure(std::string_view text, const FontSpec&, int) { return static_cast<int>(text.size()) * 7; }

TEST(Accessible, TheMenuReadsTopToBottomThenLeftToRight) {
    ScreenState menu(*lobby::program.find_screen("Form1"));
    AccessibleScreen a = describe_accessible(menu, {100, 50, 433, 329}, false);
    EXPECT_EQ(a.self.role, AccessibleRole::screen);
    EXPECT_EQ(a.self.name, "Tovik's Adventure...");
    EXPECT_EQ(outline(a), (std::vector<std::string>{
                              "label 'Tovik's Adventure...'",
                              "label 'Main menu...'",
                              "picture ''",
                              "button 'Play game' focused default",
                              "button 'Storyline'",
                              "button 'Credits'",
                              "label 'Select a mode from the menu...'",
                              "button 'Quit'",
                          }));
    // Texts follow the live state; boxes are in screen pixels.
    menu.set_text("Des", "About the creators...");
    a = describe_accessible(menu, {100, 50, 433, 329}, false);
    const AccessibleElement* hint = a.find(*menu.declared().find("Des"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text, "About the creators...");
    EXPECT_EQ(hint->box, (Rect{116, 338, 265, 25}));
    EXPECT_TRUE(a.children[3].pressable);
    EXPECT_FALSE(a.children[0].pressable);
    EXPECT_FALSE(a.children[0].states.focusable);
}

TEST(Accessible, FocusPressAndScaleShowInTheDescription) {
    ScreenState menu(*lobby::program.find_screen("Form1"));
    menu.focus.next();  // Credits
    menu.key_held = menu.focus.focused();
    menu.scale = Scale::of(2.0);
    AccessibleScreen a = describe_accessible(menu, {0, 0, 866, 658}, false);
    const AccessibleElement* credits = a.find(*menu.declared().find("Command3"));
    const AccessibleElement* play = a.find(*menu.declared().find("Command2"));
    ASSERT_TRUE(credits && play);
    EXPECT_EQ(credits->states, (AccessibleStates{.focusable = true, .focused = true, .is_default = true, .pressed = true}));
    EXPECT_EQ(play->states, (AccessibleStates{.focusable = true}));
    EXPECT_EQ(credits->box, (Rect{32, 304, 306, 66}));
}

TEST(Accessible, TheFailureBoxIsADialogWithItsMessage) {
    FailureBox box("intro3", "Could not start Level3.exe .\n\nNo such file or directory", measure);
    ScreenState state(box.declared());
    AccessibleScreen a = describe_accessible(state, {10, 10, 420, 120}, true);
    EXPECT_EQ(a.self.role, AccessibleRole::dialog);
    EXPECT_EQ(a.self.name, "intro3");
    EXPECT_EQ(a.self.text, "Could not start Level3.exe .\n\nNo such file or directory");
    EXPECT_EQ(outline(a), (std::vector<std::string>{"label 'Could not start Level3.exe .\n\nNo such file or directory'",
                                                    "button 'OK' focused default"}));
}

// The session tells the host what a reader announces: a screen shown with
// its focus, the focus moving, the hint changing, and screens going.
TEST(Accessible, TheSessionAnnouncesWhatChanges) {
    RecordingHost host;
    Session session(lobby::program, host);
    host.session = &session;
    session.start();
    session.key_down("Form1", Key::tab);
    session.key_up("Form1", Key::tab);
    Rect play = pixel_rect(*lobby::program.find_screen("Form1")->find("Command2"));
    session.pointer_move("Form1", play.left + 2, play.top + 2);
    session.pointer_move("Form1", play.left + 3, play.top + 2);  // the same hint: nothing to tell
    session.click("Form1", "Command1");
    EXPECT_EQ(host.announced, (std::vector<std::string>{"shown Form1", "focus Form1.Command2", "focus Form1.Command3",
                                                         "text Form1.Des", "shown Story1", "focus Story1.Command4",
                                                         "hidden Form1"}));
}

TEST(Accessible, TheFailureBoxIsAnnouncedAsItComesAndGoes) {
    RecordingHost host;
    host.launch_fails = true;
    host.own_box = true;
    Session session(briefing::intro3, host);
    host.session = &session;
    session.start();
    session.key_down("Midpoint1", Key::enter);
    session.key_down("FailureBox", Key::escape);
    EXPECT_EQ(host.announced, (std::vector<std::string>{"shown Midpoint1", "focus Midpoint1.Command4", "shown FailureBox",
                                                         "focus FailureBox.Command1", "hidden FailureBox"}));
}

}  // namespace
}  // namespace screens::testing
