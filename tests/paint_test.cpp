// The drawing description and the button looks it asks for, replayed into a
// canvas: each look's pixels, the default frame rule, and clipping.
#include <gtest/gtest.h>

#include "lobby/menu.h"
#include "screens/paint.h"
#include "screens/presenter/present.h"
#include "tools/all_programs.h"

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
        for (const DrawCommand& d : describe(menu, [](std::string_view, const FontSpec&, int) { return 0; }))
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
    for (const DrawCommand& d : describe(menu, [](std::string_view s, const FontSpec&, int) { return static_cast<int>(s.size()) * 9; }))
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

// Redraws kept with how the screen looked, drawn as the host draws them: each
// step of hovers, focus moves and presses that come back to looks drawn
// before shows (the canvas, with the copy it owes on top) what a whole redraw
// gives, at 100% and at 200%, whether drawn afresh or copied; each small one
// is copied exactly where that look was drawn or kept before (at 200% the two
// buttons are too large to keep); and the canvas, settled, is the whole redraw.
TEST_F(Paint, KeptRedrawsMatchAWholeRedraw) {
    for (Scale scale : {Scale{}, Scale::of(2)}) {
        ScreenState menu(lobby::form1);
        menu.scale = scale;
        Canvas kept_canvas, whole;
        present(menu, *face_, kept_canvas);
        DrawnAreas kept;
        const ElementSpec& play = *lobby::form1.find("Command2");
        const ElementSpec& credits = *lobby::form1.find("Command3");
        const Rect des = pixel_rect(*lobby::form1.find("Des"), scale);
        kept.keep(menu, kept_canvas, des);  // as drawn whole
        struct Step {
            const char* hint;
            const ElementSpec* focus;
            bool held;
            Rect area;
            bool copied;
        };
        const Rect buttons = pixel_rect(credits, scale).united(pixel_rect(play, scale));
        const Step steps[] = {
            {"Play Tovik's Adventure...", nullptr, false, des, false},
            {"Learn a bit of history...", nullptr, false, des, false},  // as long, other words
            {"Play Tovik's Adventure...", nullptr, false, des, true},
            {"Select a mode from the menu...", nullptr, false, des, true},  // kept from the whole drawing
            {nullptr, &credits, false, buttons, false},
            {nullptr, &play, false, buttons, false},
            {nullptr, &play, true, buttons, false},  // held down
            {nullptr, &play, false, buttons, true},
            {nullptr, &credits, false, buttons, true},
            {"Learn a bit of history...", nullptr, false, des, false},  // the focus is elsewhere now
            {"Select a mode from the menu...", nullptr, false, des, false},
            {"Learn a bit of history...", nullptr, false, des, true},
        };
        auto differ = [](const Canvas& a, const Canvas& b) {
            int n = 0;
            for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
            return n;
        };
        for (const Step& step : steps) {
            if (step.hint) menu.set_text("Des", step.hint);
            if (step.focus) menu.focus.focus(*step.focus);
            menu.pointer_held = step.held ? &play : nullptr;
            menu.pointer_over_held = step.held;
            const std::string what(step.hint ? std::string_view(step.hint) : step.focus->name);
            const bool small = static_cast<long>(step.area.width) * step.area.height <= DrawnAreas::largest_kept;
            if (const Canvas* copy = kept.find(menu, step.area)) {
                EXPECT_TRUE(step.copied && small) << "copied at " << scale.dpi << " dpi: " << what;
                kept.owe(kept_canvas, step.area, *copy);
            } else {
                EXPECT_FALSE(step.copied && small) << "drawn afresh at " << scale.dpi << " dpi: " << what;
                kept.settle(kept_canvas);
                present_area(menu, *face_, kept_canvas, step.area);
                kept.keep(menu, kept_canvas, step.area);
            }
            Canvas shown = kept_canvas;
            if (const auto& owed = kept.owed()) copy_into(*owed->copy, shown, owed->area);
            present(menu, *face_, whole);
            EXPECT_EQ(differ(shown, whole), 0) << "at " << scale.dpi << " dpi after " << what;
            EXPECT_FALSE(kept_canvas.clip);
        }
        kept.settle(kept_canvas);
        EXPECT_EQ(differ(kept_canvas, whole), 0) << "settled, at " << scale.dpi << " dpi";
    }
}

// Two areas put from their copies, one after the other: the canvas takes the
// first before it owes the second, and both once settled.
TEST_F(Paint, ACanvasTakesOneOwedCopyBeforeTheNext) {
    ScreenState menu(lobby::form1);
    const Rect des = pixel_rect(*lobby::form1.find("Des"), menu.scale);
    const Rect buttons = pixel_rect(*lobby::form1.find("Command3"), menu.scale)
                             .united(pixel_rect(*lobby::form1.find("Command2"), menu.scale));
    Canvas canvas, first;
    present(menu, *face_, canvas);
    first = canvas;
    DrawnAreas kept;
    kept.keep(menu, canvas, des);
    kept.keep(menu, canvas, buttons);
    // Another look, drawn afresh in both areas.
    menu.set_text("Des", "Learn a bit of history...");
    menu.focus.focus(*lobby::form1.find("Command3"));
    for (Rect area : {des, buttons}) {
        ASSERT_EQ(kept.find(menu, area), nullptr);
        present_area(menu, *face_, canvas, area);
        kept.keep(menu, canvas, area);
    }
    // Back to the first look: both come from their copies.
    menu.set_text("Des", "Select a mode from the menu...");
    menu.focus.focus(*lobby::form1.find("Command2"));
    const Canvas* copy = kept.find(menu, des);
    ASSERT_NE(copy, nullptr);
    kept.owe(canvas, des, *copy);
    copy = kept.find(menu, buttons);
    ASSERT_NE(copy, nullptr);
    kept.owe(canvas, buttons, *copy);
    for (int y = des.top; y < des.bottom(); ++y)
        for (int x = des.left; x < des.right(); ++x) ASSERT_EQ(canvas.at(x, y), first.at(x, y)) << x << "," << y;
    kept.settle(canvas);
    EXPECT_TRUE(canvas.pixels == first.pixels);
    EXPECT_FALSE(kept.owed());
}

// A look kept when the copies are full takes the place of the one least
// recently used, not of the first kept: a hint hovered again and again
// stays however many others come.
TEST_F(Paint, ANewLookTakesTheLeastRecentlyUsedCopysPlace) {
    ScreenState menu(lobby::form1);
    const Rect des = pixel_rect(*lobby::form1.find("Des"), menu.scale);
    Canvas canvas;
    present(menu, *face_, canvas);
    DrawnAreas kept;
    auto keep_hint = [&](const std::string& hint) {
        menu.set_text("Des", hint);
        present_area(menu, *face_, canvas, des);
        kept.keep(menu, canvas, des);
    };
    auto kept_hint = [&](const std::string& hint) {
        menu.set_text("Des", hint);
        return kept.find(menu, des) != nullptr;
    };
    const int most = static_cast<int>(DrawnAreas::most_kept);
    for (int i = 0; i < most; ++i) keep_hint("hint " + std::to_string(i));
    ASSERT_TRUE(kept_hint("hint 0"));  // used again: hint 1 is now the least recently used
    keep_hint("hint " + std::to_string(most));
    EXPECT_TRUE(kept_hint("hint 0"));
    EXPECT_FALSE(kept_hint("hint 1"));
    for (int i = 2; i <= most; ++i) EXPECT_TRUE(kept_hint("hint " + std::to_string(i))) << i;
}

}  // namespace
}  // namespace screens

namespace screens {
namespace {

// At 200% every screen is the 100% screen at twice the coordinates: the same
// lines of text, each within a pixel of twice its place, and pictures drawn
// from their own 2x art, with finer detail than the 1x picture enlarged.
TEST(Scaling, TwoHundredPercentIsTheSameScreenTwiceAsSharp) {
    auto face = Typeface::open_bundled();
    auto measure = [&](std::string_view s, const FontSpec&, int px) { return face->measure(s, px); };
    for (const Program* program : testing::all_programs())
        for (const ScreenSpec* screen : program->screens) {
            SCOPED_TRACE(std::string(program->name) + " " + std::string(screen->name));
            ScreenState at_100(*screen), at_200(*screen);
            at_200.scale = Scale::of(2);
            auto lines_100 = describe(at_100, measure), lines_200 = describe(at_200, measure);
            ASSERT_EQ(lines_100.size(), lines_200.size());
            for (std::size_t i = 0; i < lines_100.size(); ++i) {
                const DrawCommand &a = lines_100[i], &b = lines_200[i];
                ASSERT_EQ(a.kind, b.kind);
                if (a.kind != DrawCommand::Kind::text) continue;
                EXPECT_EQ(a.text, b.text);
                EXPECT_NEAR(b.x, 2 * a.x, 1) << a.text;
                EXPECT_NEAR(b.baseline, 2 * a.baseline, 1) << a.text;
            }
            Canvas small, large;
            present(at_100, *face, small);
            present(at_200, *face, large);
            ASSERT_EQ(large.width, 2 * small.width);
            for (const ElementSpec& e : screen->elements) {
                if (e.kind != ElementKind::picture) continue;
                // Detail: how much neighbouring pixels differ, the 2x drawing
                // against the 1x one with each pixel repeated.
                Rect r = pixel_rect(e);
                long sharp = 0, enlarged = 0;
                for (int y = 0; y < 2 * r.height; ++y)
                    for (int x = 0; x + 1 < 2 * r.width; ++x) {
                        auto diff = [](Pixel p, Pixel q) {
                            return std::abs(static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((q >> 16) & 0xFF)) +
                                   std::abs(static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((q >> 8) & 0xFF)) +
                                   std::abs(static_cast<int>(p & 0xFF) - static_cast<int>(q & 0xFF));
                        };
                        sharp += diff(large.at(2 * r.left + x, 2 * r.top + y), large.at(2 * r.left + x + 1, 2 * r.top + y));
                        enlarged += diff(small.at(r.left + x / 2, r.top + y / 2), small.at(r.left + (x + 1) / 2, r.top + y / 2));
                    }
                EXPECT_GT(sharp, enlarged + enlarged / 100) << e.name;
            }
        }
}

// A face's advances do not grow in step with its size: a line that comes out
// wider at a scale than its 100% width scaled keeps to that width, and one
// that comes out no wider keeps its own. The measure here gives 8 px a
// character at 100% (15 px em) and the row's advance at the row's scale.
TEST(Scaling, ALineKeepsToItsHundredPercentWidthScaled) {
    static constexpr ElementSpec label{.name = "Label1", .kind = ElementKind::label, .left = 150, .top = 150,
                                       .width = 200 * twips_per_pixel, .height = 30 * twips_per_pixel,
                                       .text = "Tovik", .font = size_1125};
    static constexpr ScreenSpec screen{.name = "Test", .width = 300 * twips_per_pixel,
                                       .height = 100 * twips_per_pixel, .elements = std::span(&label, 1)};
    struct Row {
        Scale scale;
        int em;       // the label's em height there
        int advance;  // a character's advance there
        int fit_width;
    };
    const Row rows[] = {
        {Scale{}, 15, 8, 0},        // 40 px, as laid out
        {Scale{120}, 19, 11, 50},   // 55 px against 40 * 1.25 = 50
        {Scale{120}, 19, 10, 0},    // 50 px: no wider
        {Scale{144}, 23, 13, 60},   // 65 px against 60
        {Scale{144}, 23, 11, 0},    // 55 px: narrower keeps its own
        {Scale{192}, 30, 17, 80},   // 85 px against 80
        {Scale{192}, 30, 16, 0},    // 80 px: just fits
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.scale.dpi) + " dpi, " + std::to_string(r.advance) + " px a character");
        ScreenState s(screen);
        s.scale = r.scale;
        auto measure = [&](std::string_view text, const FontSpec&, int em) {
            EXPECT_TRUE(em == 15 || em == r.em) << em;
            return static_cast<int>(text.size()) * (em == 15 ? 8 : r.advance);
        };
        std::vector<DrawCommand> lines;
        for (const DrawCommand& d : describe(s, measure))
            if (d.kind == DrawCommand::Kind::text) lines.push_back(d);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "Tovik");
        EXPECT_EQ(lines[0].pixel_height, r.em);
        EXPECT_EQ(lines[0].x, r.scale.px(150));
        EXPECT_EQ(lines[0].fit_width, r.fit_width);
    }
}

// Each glyph of a fitted line goes where its pen, as the face steps it,
// lands scaled to the fitted width and rounded: the same rule the GDI replay
// follows.
TEST(Scaling, TheCanvasDrawsAFittedLineGlyphByGlyph) {
    auto face = Typeface::open_bundled();
    const int em = 30, x = 10, baseline = 40;
    const int advance = face->measure("M", em), natural = face->measure("MMMM", em);
    ASSERT_EQ(natural, 4 * advance);  // no kerning between the glyphs, so pens are whole advances
    const int fit = natural - 7;
    Canvas fitted(200, 60), glyphs(200, 60), unfitted(200, 60);
    for (Canvas* c : {&fitted, &glyphs, &unfitted}) c->fill(c->bounds(), rgb(255, 255, 255));
    face->draw(fitted, x, baseline, "MMMM", em, 0, fitted.bounds(), fit);
    face->draw(unfitted, x, baseline, "MMMM", em, 0, unfitted.bounds());
    for (int i = 0; i < 4; ++i)
        face->draw(glyphs, x + fitted_pen(i * advance, natural, fit), baseline, "M", em, 0, glyphs.bounds());
    EXPECT_EQ(fitted.pixels, glyphs.pixels);
    EXPECT_NE(fitted.pixels, unfitted.pixels);
    EXPECT_EQ(fitted_pen(3 * advance, natural, natural), 3 * advance);  // wide enough: as stepped
    EXPECT_EQ(fitted_pen(3 * advance, natural, 0), 3 * advance);
}

TEST(Scaling, WindowSizesRoundHalfUp) {
    EXPECT_EQ(screen_rect(lobby::form1, Scale::of(1.5)), (Rect{0, 0, 650, 494}));
    EXPECT_EQ(screen_rect(lobby::form1, Scale::of(1.25)), (Rect{0, 0, 541, 411}));
    EXPECT_EQ(screen_rect(lobby::form1, Scale::of(2)), (Rect{0, 0, 866, 658}));
    EXPECT_EQ(screen_rect(lobby::form1), (Rect{0, 0, 433, 329}));
}

}  // namespace
}  // namespace screens
