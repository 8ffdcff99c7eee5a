// The drawing description and the button looks it asks for, replayed into a
// canvas: each look's pixels, the default frame rule, and clipping.
#include <gtest/gtest.h>

#include "lobby/menu.h"
#include "screens/paint.h"
#include "screens/present.h"

namespace screens {
namespace {

class Paint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { face_ = Typeface::open_bundled().release(); }
    static void TearDownTestSuite() { delete face_; }

    // A 60 by 30 button at (10, 10) of a 80 by 50 canvas, in one look.
    static Canvas button(ButtonLook look, Rect r = {10, 10, 60, 30}, int canvas_width = 80) {
        Canvas c(canvas_width, 50);
        c.fill(c.bounds(), rgb(1, 2, 3));
        DrawCommand d{.kind = DrawCommand::Kind::button, .rect = r, .text = "", .pixel_height = 19, .x = r.left,
                      .baseline = r.top + 20, .look = look};
        render(std::span(&d, 1), *face_, c);
        return c;
    }
    static inline Typeface* face_ = nullptr;
};

TEST_F(Paint, EachButtonLook) {
    const HostColours k;
    struct Case {
        const char* name;
        ButtonLook look;
        Pixel outer_top_left, outer_bottom_right, second_top_left, focus_dot;
    };
    const Case cases[] = {
        {"normal", {}, k.button_highlight, k.button_dark_shadow, k.button_light, k.button_face},
        {"framed", {.framed = true}, k.frame, k.frame, k.button_highlight, k.button_face},
        {"focused and framed", {.focused = true, .framed = true}, k.frame, k.frame, k.button_highlight, k.frame},
        {"pressed", {.pressed = true}, k.frame, k.frame, k.button_shadow, k.button_face},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = button(c.look);
        EXPECT_EQ(canvas.at(10, 10), c.outer_top_left);
        EXPECT_EQ(canvas.at(69, 39), c.outer_bottom_right);
        EXPECT_EQ(canvas.at(11, 11), c.second_top_left);
        EXPECT_EQ(canvas.at(14, 14), c.focus_dot);  // the focus rectangle: every other pixel, 4 in
        EXPECT_EQ(canvas.at(15, 14), k.button_face);
        EXPECT_EQ(canvas.at(40, 25), k.button_face);
        EXPECT_EQ(canvas.at(9, 9), rgb(1, 2, 3));
        EXPECT_EQ(canvas.at(70, 40), rgb(1, 2, 3));
    }
}

// Nothing may be drawn outside the canvas: a focused button hanging over its
// right edge once put its focus dots on the next row's left end.
TEST_F(Paint, AFocusedButtonOverTheEdgeTouchesNothingElse) {
    Canvas c = button({.focused = true, .framed = true}, {20, 5, 40, 20}, 40);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(c.at(x, y), rgb(1, 2, 3)) << x << "," << y;
}

// The focused button is the default: it alone wears the frame, whatever the
// declarations mark as default, and the frame follows the focus.
TEST_F(Paint, TheFocusedButtonWearsTheDefaultFrame) {
    ScreenState menu(lobby::form1);
    auto framed = [&] {
        std::string names;
        for (const DrawCommand& d : describe(menu, [](std::string_view, const FontSpec&) { return 0; }))
            if (d.kind == DrawCommand::Kind::button && d.look.framed) names += std::string(d.element->name) + " ";
        return names;
    };
    EXPECT_EQ(framed(), "Command2 ");  // Play game, though Storyline is declared the default
    menu.focus.next();
    EXPECT_EQ(framed(), "Command3 ");
}

// Each label's lines come broken and placed: left edge, baselines a line
// height apart, clipped to the label.
TEST_F(Paint, LabelLinesArePlacedOnePerLine) {
    ScreenState menu(lobby::form1);
    std::vector<DrawCommand> lines;
    for (const DrawCommand& d : describe(menu, [](std::string_view s, const FontSpec&) { return static_cast<int>(s.size()) * 9; }))
        if (d.kind == DrawCommand::Kind::text && d.element->name == "Des") lines.push_back(d);
    // "Select a mode from the menu..." at 9 px a character in 265 px: two lines of words, one shown.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Select a mode from the");
    EXPECT_EQ(lines[0].x, 16);
    EXPECT_EQ(lines[0].baseline, 288 + line_metrics(19).ascent);
    EXPECT_EQ(lines[0].rect, (Rect{16, 288, 265, 25}));
    EXPECT_TRUE(lines[0].host_colour);
}

// A hint change redraws the hint line alone, to the same pixels a whole
// redraw gives, and touches nothing outside it.
TEST_F(Paint, RedrawingAnAreaMatchesAWholeRedraw) {
    ScreenState menu(lobby::form1);
    Canvas partial, whole;
    present(menu, *face_, partial);
    Canvas before = partial;
    ASSERT_TRUE(menu.set_text("Des", "About the creators..."));
    Rect des = pixel_rect(*lobby::form1.find("Des"));
    present_area(menu, *face_, partial, des);
    present(menu, *face_, whole);
    int differ = 0, outside_changed = 0;
    for (int y = 0; y < whole.height; ++y)
        for (int x = 0; x < whole.width; ++x) {
            differ += partial.at(x, y) != whole.at(x, y);
            outside_changed += !des.contains(x, y) && partial.at(x, y) != before.at(x, y);
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(outside_changed, 0);
    EXPECT_FALSE(partial.clip);
}

}  // namespace
}  // namespace screens
