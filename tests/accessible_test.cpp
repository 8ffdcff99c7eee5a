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
#include "screens/language.h"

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
    AccessibleScreen a = describe_accessible(menu, {100, 50, 433, 329}, {});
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
    a = describe_accessible(menu, {100, 50, 433, 329}, {});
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
    AccessibleScreen a = describe_accessible(menu, {0, 0, 866, 658}, {});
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
    AccessibleScreen a = describe_accessible(state, {10, 10, 420, 120}, {.dialog = true});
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

// Exactly one object reports the focus: the active screen's focused button,
// never a screen under the box, behind another or hidden.
std::vector<std::string> focused_everywhere(const Session& session, std::initializer_list<std::string_view> screens) {
    std::vector<std::string> out;
    for (std::string_view name : screens)
        if (const ScreenState* s = session.find(name))
            for (const AccessibleElement& c : session.describe(*s, {}).children)
                if (c.states.focused) out.push_back(std::string(name) + "." + std::string(c.element->name));
    return out;
}

TEST(Accessible, OneObjectHasTheFocus) {
    RecordingHost host;
    host.launch_fails = true;
    host.own_box = true;
    Session session(briefing::intro3, host);
    host.session = &session;
    session.start();
    const std::initializer_list<std::string_view> all = {"Midpoint1", "FailureBox"};
    EXPECT_EQ(focused_everywhere(session, all), std::vector<std::string>{"Midpoint1.Command4"});
    session.key_down("Midpoint1", Key::enter);  // Continue: the launch fails, the box comes
    ASSERT_TRUE(session.modal_open());
    EXPECT_EQ(focused_everywhere(session, all), std::vector<std::string>{"FailureBox.Command1"});
    EXPECT_EQ(session.describe(*session.find("FailureBox"), {}).self.role, AccessibleRole::dialog);
    EXPECT_EQ(session.describe(*session.find("Midpoint1"), {}).self.role, AccessibleRole::screen);

    RecordingHost lobby_host;
    Session lobby(lobby::program, lobby_host);
    lobby_host.session = &lobby;
    lobby.start();
    lobby.click("Form1", "Command1");  // Storyline: Story1 shown, the menu hidden
    EXPECT_EQ(focused_everywhere(lobby, {"Form1", "Story1"}), std::vector<std::string>{"Story1.Command4"});
}

// A menu button's description is the hint its hover writes; a button without
// one, and every label, has none.
TEST(Accessible, AMenuButtonIsDescribedByItsHint) {
    RecordingHost host;
    Session session(lobby::program, host);
    host.session = &session;
    session.start();
    const AccessibleScreen menu = session.describe(*session.find("Form1"), {});
    std::vector<std::string> described;
    for (const AccessibleElement& c : menu.children)
        described.push_back(std::string(c.name) + ": " + std::string(c.description));
    EXPECT_EQ(described, (std::vector<std::string>{
                             "Tovik's Adventure...: ", "Main menu...: ", ": ",
                             "Play game: Play Tovik's Adventure...", "Storyline: Learn a bit of history...",
                             "Credits: About the creators...", "Select a mode from the menu...: ", "Quit: ",
                         }));
}

// In another language the description is the hint the line shows there.
TEST(Accessible, AMenuButtonsHintIsDescribedInThePlayersLanguage) {
    set_language("fr");
    RecordingHost host;
    Session session(lobby::program, host);
    host.session = &session;
    session.start();
    const AccessibleScreen menu = session.describe(*session.find("Form1"), {});
    set_language("en");
    const ElementSpec* play = lobby::program.find_screen("Form1")->find("Command2");
    ASSERT_NE(play, nullptr);
    const AccessibleElement* described = menu.find(*play);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->name, "Jouer");
    EXPECT_EQ(described->description, "Joue à l'aventure de Tovik...");
}

// Lines break where the screen breaks them; each character has its box, and
// the blank or line feed dropped at a break an empty one at its line's end.
TEST(Accessible, ALabelsTextIsLaidOutAsDrawn) {
    static constexpr ElementSpec elements[] = {
        {.name = "Text", .kind = ElementKind::label, .left = 150, .top = 300, .width = 900, .height = 945,
         .text = "one two three\nfour five", .font = {.size = 112500}},
    };
    static constexpr ScreenSpec declared{.name = "S", .title = "S", .width = 3000, .height = 3000, .elements = elements};
    ScreenState screen(declared);
    const MeasureAt seven = [](std::string_view s, const FontSpec&, int) { return static_cast<int>(s.size()) * 7; };
    // 60 px wide: "one two" (49 px) fits, "one two three" does not. 63 px
    // high, 18 px lines: the fourth line's baseline (69 px) falls below the box.
    AccessibleTextLayout at_100 = lay_out_accessible_text(screen, elements[0], {100, 200, 200, 200}, seven);
    EXPECT_EQ(at_100.line_starts, (std::vector<int>{0, 8, 14, 19}));
    ASSERT_EQ(at_100.boxes.size(), 23u);
    EXPECT_EQ(at_100.boxes[0], (Rect{110, 220, 7, 18}));
    EXPECT_EQ(at_100.boxes[6], (Rect{152, 220, 7, 18}));
    EXPECT_EQ(at_100.boxes[7], (Rect{159, 220, 0, 18}));   // the blank at the break
    EXPECT_EQ(at_100.boxes[8], (Rect{110, 238, 7, 18}));   // "three"
    EXPECT_EQ(at_100.boxes[13], (Rect{145, 238, 0, 18}));  // the line feed
    EXPECT_EQ(at_100.boxes[14], (Rect{110, 256, 7, 18}));  // "four"
    EXPECT_EQ(at_100.boxes[19].height, 0);                 // "five": cut off
    EXPECT_EQ(at_100.boxes[19].top, 283);

    // The box's message: an empty line between two line feeds.
    FailureBox box("intro3", "Could not start Level3.exe .\n\nNo such file", measure);
    ScreenState box_state(box.declared());
    const ElementSpec& message = *std::find_if(box.declared().elements.begin(), box.declared().elements.end(),
                                               [](const ElementSpec& e) { return e.kind == ElementKind::label; });
    AccessibleTextLayout lines = lay_out_accessible_text(box_state, message, {}, seven);
    EXPECT_EQ(lines.line_starts, (std::vector<int>{0, 29, 30}));
    EXPECT_EQ(lines.boxes.size(), 42u);

    screen.scale = Scale::of(2.0);  // placed through the scale, broken as at 100%
    AccessibleTextLayout at_200 = lay_out_accessible_text(screen, elements[0], {0, 0, 400, 400}, seven);
    EXPECT_EQ(at_200.line_starts, at_100.line_starts);
    EXPECT_EQ(at_200.boxes[9], (Rect{34, 76, 14, 36}));
}

}  // namespace
}  // namespace screens::testing
