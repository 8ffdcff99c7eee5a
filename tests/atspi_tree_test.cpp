// What the Linux host tells AT-SPI readers of a described screen, without a
// bus: the objects' paths, roles, states and interfaces, boxes in the
// coordinates asked for, and text cut at the boundaries readers ask for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby/lobby.h"
#include "screens/accessible.h"
#include "screens/failure_box.h"
#include "screens/x11/atspi/tree.h"

namespace screens::x11::atspi {
namespace {

TEST(AtspiTree, PathsNameEachObjectAndNothingElse) {
    struct Case {
        ObjectId id;
        std::string path;
    };
    for (const Case& c : std::vector<Case>{{{}, "/org/a11y/atspi/accessible/root"},
                                           {{0, -1}, "/org/a11y/atspi/accessible/0"},
                                           {{12, 3}, "/org/a11y/atspi/accessible/12_3"}}) {
        EXPECT_EQ(path_of(c.id), c.path);
        EXPECT_EQ(parse_path(c.path), c.id) << c.path;
    }
    for (std::string_view bad : {"/org/a11y/atspi/accessible/", "/org/a11y/atspi/accessible/x", "/org/a11y/atspi/accessible/1_",
                                 "/org/a11y/atspi/accessible/1_2_3", "/org/a11y/atspi/accessible/-1", "/org/a11y/atspi/null",
                                 "/org/a11y/atspi/cache", "/"})
        EXPECT_EQ(parse_path(bad), std::nullopt) << bad;
}

// role (AT-SPI's number), and the interfaces beside Accessible and Component.
std::vector<std::string> outline(const AccessibleScreen& a) {
    std::vector<std::string> lines;
    for (const AccessibleElement& e : a.children) {
        std::string line = std::to_string(static_cast<int>(role_of(e.role)));
        for (std::string_view i : interfaces_of(e))
            if (i != accessible_interface && i != component_interface) line += " " + std::string(i.substr(15));
        lines.push_back(line);
    }
    return lines;
}

TEST(AtspiTree, LabelsAreTextButtonsActAndPicturesOnlyShow) {
    ScreenState menu(*lobby::program.find_screen("Form1"));
    AccessibleScreen a = describe_accessible(menu, {100, 50, 433, 329}, {});
    EXPECT_EQ(static_cast<int>(role_of(a.self.role)), 23);  // a frame
    EXPECT_EQ(interfaces_of(a.self), (std::vector<std::string_view>{accessible_interface, component_interface}));
    // Title, "Main menu...", the picture, the three menu buttons, the hint, Quit.
    EXPECT_EQ(outline(a), (std::vector<std::string>{"29 Text", "29 Text", "27", "43 Action", "43 Action", "43 Action",
                                                    "29 Text", "43 Action"}));

    FailureBox box("intro3", "Could not start Level3.exe .", [](std::string_view s, const FontSpec&, int) {
        return static_cast<int>(s.size()) * 7;
    });
    ScreenState state(box.declared());
    AccessibleScreen dialog = describe_accessible(state, {10, 10, 420, 120}, {.dialog = true});
    EXPECT_EQ(static_cast<int>(role_of(dialog.self.role)), 16);  // a dialog, its message as its text
    EXPECT_EQ(interfaces_of(dialog.self),
              (std::vector<std::string_view>{accessible_interface, component_interface, text_interface}));
}

TEST(AtspiTree, StatesFollowTheElementAndItsWindow) {
    ScreenState menu(*lobby::program.find_screen("Form1"));
    menu.key_held = menu.focus.focused();  // Play game, held down by Space
    AccessibleScreen a = describe_accessible(menu, {0, 0, 433, 329}, {});
    const AccessibleElement& play = *a.find(*menu.declared().find("Command2"));
    const AccessibleElement& title = *a.find(*menu.declared().find("Label2"));

    StateSet shown = states_of(play, {.shown = true, .active = true});
    for (State s : {State::enabled, State::sensitive, State::visible, State::showing, State::focusable, State::focused,
                    State::is_default, State::pressed})
        EXPECT_TRUE(has(shown, s)) << static_cast<int>(s);
    // IS_DEFAULT is 39: the second word's bit 7, where readers look for it.
    EXPECT_EQ(shown[1], 1u << 7);
    // A hidden window's button keeps its focus in the core, but shows none.
    StateSet hidden = states_of(play, {.shown = false});
    EXPECT_FALSE(has(hidden, State::focused) || has(hidden, State::showing) || has(hidden, State::visible));
    EXPECT_TRUE(has(hidden, State::focusable));

    StateSet label = states_of(title, {.shown = true, .active = true});
    EXPECT_FALSE(has(label, State::focusable) || has(label, State::focused) || has(label, State::active));
    EXPECT_TRUE(has(states_of(a.self, {.shown = true, .active = true}), State::active));
    EXPECT_FALSE(has(states_of(a.self, {.shown = true, .active = false}), State::active));
    EXPECT_FALSE(has(states_of(a.self, {.shown = true, .active = true}), State::modal));
    AccessibleElement dialog{.role = AccessibleRole::dialog};
    EXPECT_TRUE(has(states_of(dialog, {.shown = true, .active = true}), State::modal));
}

TEST(AtspiTree, BoxesInScreenWindowOrParentCoordinates) {
    const Rect window{100, 50, 433, 329}, button{116, 138, 153, 33};
    EXPECT_EQ(box_in(button, Coords::screen, window, window), button);
    EXPECT_EQ(box_in(button, Coords::window, window, window), (Rect{16, 88, 153, 33}));
    EXPECT_EQ(box_in(button, Coords::parent, window, window), (Rect{16, 88, 153, 33}));
    // A window's parent is the application, which has no box.
    EXPECT_EQ(box_in(window, Coords::parent, window, Rect{}), window);
}

TEST(AtspiTree, TextIsCountedInCharacters) {
    const std::string text = "Tovik's caf\xc3\xa9 \xe2\x80\x94 open";  // é and an em dash: 2 and 3 bytes
    EXPECT_EQ(character_count(text), 19);
    EXPECT_EQ(slice(text, 8, 12), "caf\xc3\xa9");
    EXPECT_EQ(slice(text, 13, -1), "\xe2\x80\x94 open");
    EXPECT_EQ(slice(text, 14, 99), " open");
    EXPECT_EQ(slice(text, 5, 2), "");
    EXPECT_EQ(text_at(text, 11, Boundary::character), (TextRange{"\xc3\xa9", 11, 12}));
    EXPECT_EQ(text_at(text, 13, Boundary::word_start), (TextRange{"\xe2\x80\x94 ", 13, 15}));
}

TEST(AtspiTree, TextIsCutWhereReadersAsk) {
    const std::string text = "Could not start. Try again!\nNo such file";
    struct Case {
        int offset;
        Boundary boundary;
        TextRange want;
    };
    for (const Case& c : std::vector<Case>{
             {0, Boundary::word_start, {"Could ", 0, 6}},
             {7, Boundary::word_start, {"not ", 6, 10}},
             {5, Boundary::word_start, {"Could ", 0, 6}},  // on the space after a word: that word
             {7, Boundary::word_end, {" not", 5, 9}},
             {3, Boundary::sentence_start, {"Could not start. ", 0, 17}},
             {20, Boundary::sentence_start, {"Try again!\n", 17, 28}},
             {20, Boundary::sentence_end, {" Try again!", 16, 27}},
             {30, Boundary::line_start, {"No such file", 28, 40}},
             {3, Boundary::line_start, {"Could not start. Try again!\n", 0, 28}},
             {3, Boundary::line_end, {"Could not start. Try again!", 0, 27}},
             {39, Boundary::character, {"e", 39, 40}},
             {40, Boundary::word_start, {"", 40, 40}},  // at the end: nothing
             {-3, Boundary::character, {"", 0, 0}},
         })
        EXPECT_EQ(text_at(text, c.offset, c.boundary), c.want)
            << "offset " << c.offset << ", boundary " << static_cast<int>(c.boundary);
}

// Lines as the label draws them: the drawn lines' starts stand for both line
// boundaries, and the rest of the text is cut as before.
TEST(AtspiTree, LinesAreWhereTheLabelBreaksThem) {
    const std::string text = "They captured everyone except Tovik";
    const std::vector<int> lines{0, 14, 30};  // "They captured ", "everyone except ", "Tovik"
    EXPECT_EQ(text_at(text, 3, Boundary::line_start, lines), (TextRange{"They captured ", 0, 14}));
    EXPECT_EQ(text_at(text, 14, Boundary::line_start, lines), (TextRange{"everyone except ", 14, 30}));
    EXPECT_EQ(text_at(text, 33, Boundary::line_end, lines), (TextRange{"Tovik", 30, 35}));
    EXPECT_EQ(text_at(text, 3, Boundary::line_start), (TextRange{text, 0, 35}));  // no layout: one line
    EXPECT_EQ(text_at(text, 15, Boundary::word_start, lines), (TextRange{"everyone ", 14, 23}));
}

}  // namespace
}  // namespace screens::x11::atspi
