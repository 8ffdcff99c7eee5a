// Every declared text of every screen of the five programs shows in full in
// its box, drawn with the bundled face (the one CI and players without Impact
// get): no line dropped at the bottom, no line wider than its label.
#include <gtest/gtest.h>

#include "screens/font.h"
#include "screens/paint.h"
#include "screens/present.h"
#include "screens/text.h"
#include "tools/all_programs.h"

namespace screens {
namespace {

TEST(Layout, EveryDeclaredTextShowsInFull) {
    auto face = Typeface::open_bundled();
    for (const Program* program : testing::all_programs()) {
        for (const ScreenSpec* screen : program->screens) {
            for (const ElementSpec& e : screen->elements) {
                SCOPED_TRACE(std::string(program->name) + " " + std::string(screen->name) + "." + std::string(e.name));
                int size = e.font.pixel_height();
                auto measure = [&](std::string_view s) { return face->measure(s, size); };
                Rect box = pixel_rect(e);
                if (e.kind == ElementKind::button) {
                    EXPECT_LE(measure(e.text) + 8, box.width);  // clear of the edges and focus mark
                    EXPECT_LE(line_metrics(size).line_height, box.height);
                }
                if (e.kind != ElementKind::label) continue;
                LabelLayout layout = layout_label(e.text, box.width, box.height, size, measure);
                EXPECT_TRUE(layout.complete()) << layout.shown << " of " << layout.lines.size() << " lines show";
                for (std::string_view line : layout.lines) EXPECT_LE(measure(line), box.width) << line;
            }
        }
    }
}

TEST(Layout, HintsFitTheHintLine) {
    auto face = Typeface::open_bundled();
    const ElementSpec* des = lobby::program.find_element("Form1", "Des");
    ASSERT_NE(des, nullptr);
    for (const Binding& b : lobby::program.flow.bindings)
        for (const Action& a : b.actions)
            if (a.kind == ActionKind::set_text) {
                int size = des->font.pixel_height();
                LabelLayout layout = layout_label(a.text, pixel_rect(*des).width, pixel_rect(*des).height, size,
                                                  [&](std::string_view s) { return face->measure(s, size); });
                EXPECT_EQ(layout.lines.size(), 1u) << a.text;
                EXPECT_TRUE(layout.complete()) << a.text;
            }
}

}  // namespace
}  // namespace screens

namespace screens {
namespace {

// At 125, 150 and 200% every text still shows in full: lines broken at 100%,
// drawn at the scaled size, each no wider than its scaled label and all of
// them inside its scaled height; captions clear of their scaled buttons.
TEST(Layout, EveryDeclaredTextShowsInFullAtEveryScale) {
    auto face = Typeface::open_bundled();
    for (double factor : {1.0, 1.25, 1.5, 2.0}) {
        Scale scale = Scale::of(factor);
        for (const Program* program : testing::all_programs())
            for (const ScreenSpec* screen : program->screens) {
                ScreenState state(*screen);
                state.scale = scale;
                auto commands = describe(state, [&](std::string_view s, const FontSpec&, int px) { return face->measure(s, px); });
                for (const ElementSpec& e : screen->elements) {
                    SCOPED_TRACE(std::to_string(scale.dpi) + " dpi: " + std::string(program->name) + " " +
                                 std::string(screen->name) + "." + std::string(e.name));
                    Rect box = pixel_rect(e, scale);
                    int size = scale.font_pixels(e.font);
                    if (e.kind == ElementKind::button) {
                        EXPECT_LE(face->measure(e.text, size) + 8 * scale.unit(), box.width);
                        EXPECT_LE(line_metrics(size).line_height, box.height);
                    }
                    if (e.kind != ElementKind::label) continue;
                    int at_100 = static_cast<int>(wrap_text(e.text, pixel_rect(e).width, [&](std::string_view s) {
                                                      return face->measure(s, e.font.pixel_height());
                                                  }).size());
                    int drawn = 0;
                    for (const DrawCommand& d : commands) {
                        if (d.kind != DrawCommand::Kind::text || d.element != &e) continue;
                        ++drawn;
                        EXPECT_LE(d.x + face->measure(d.text, d.pixel_height), box.right()) << d.text;
                        EXPECT_LE(d.baseline, box.bottom()) << d.text;
                    }
                    EXPECT_EQ(drawn, at_100);
                }
            }
    }
}

}  // namespace
}  // namespace screens
