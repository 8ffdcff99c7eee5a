// Keyboard focus: the tab order of each screen, wrapping both ways, and which
// button Enter and Space press.
#include <gtest/gtest.h>

#include "briefing/briefing.h"
#include "ending/conclusion.h"
#include "lobby/menu.h"
#include "screens/focus.h"

namespace screens {
namespace {

// Takes Focus by value, so each walk starts from a fresh copy and leaves the caller's focus where
// it was. The result is the focused button's text, then one name per step, joined by " > ": 5
// steps give 6 names. It assumes something is focused both at the start and after every step.
std::string walk(Focus focus, void (Focus::*step)(), int steps) {
    std::string names(focus.focused()->text);
    for (int i = 0; i < steps; ++i) {
        (focus.*step)();
        names += " > " + std::string(focus.focused()->text);
    }
    return names;
}

// Both walks start at Play game because walk copies focus. Five steps over four buttons show the
// wrap once each way.
TEST(Focus, MenuTabOrderWrapsBothWays) {
    Focus focus(lobby::form1);
    EXPECT_EQ(walk(focus, &Focus::next, 5), "Play game > Credits > Storyline > Quit > Play game > Credits");
    EXPECT_EQ(walk(focus, &Focus::previous, 5), "Play game > Quit > Storyline > Credits > Play game > Quit");
}

TEST(Focus, KeyboardPressesTheFocusedButtonNotTheDefault) {
    Focus focus(lobby::form1);
    EXPECT_EQ(focus.focused()->name, "Command2");  // Play game, though Storyline is the default
    focus.next();
    focus.next();
    focus.next();
    EXPECT_EQ(focus.focused()->name, "Command4");
}

// focus moves the focus to Quit, the last button in the tab order, so next must wrap to the first,
// Command2.
TEST(Focus, PointerPressMovesTheFocus) {
    Focus focus(lobby::form1);
    focus.focus(*lobby::form1.find("Command4"));
    focus.next();
    EXPECT_EQ(focus.focused()->name, "Command2");
}

// On a screen with one button, next then previous must both land on that same button, so any wrap
// leaves the focus where it is.
TEST(Focus, SingleButtonScreensHaveItFromTheStart) {
    for (const ScreenSpec* screen : {&briefing::level1_screen, &briefing::level4_screen, &ending::story1}) {
        Focus focus(*screen);
        ASSERT_NE(focus.focused(), nullptr) << screen->name;
        EXPECT_EQ(focus.focused()->name, "Command4");
        focus.next();
        focus.previous();
        EXPECT_EQ(focus.focused()->name, "Command4");
    }
}

}  // namespace
}  // namespace screens
