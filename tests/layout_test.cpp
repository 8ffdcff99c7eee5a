// Every text of every screen of the five programs, in every shipped
// language, shows in full in its box, drawn with the bundled face (the one CI
// and players without Impact get): no line dropped at the bottom, no line
// wider than its label, captions clear of their buttons. A text that does
// not fit is the translation's fault: the boxes stay as declared.
#include <gtest/gtest.h>

#include <algorithm>

#include "screens/failure_box.h"
#include "screens/language.h"
#include "screens/launch.h"
#include "screens/paint.h"
#include "screens/presenter/font.h"
#include "screens/presenter/present.h"
#include "screens/text.h"
#include "tools/all_programs.h"

namespace screens {
namespace {

// Sets the language for one test, and English back after.
class InEveryLanguage : public ::testing::TestWithParam<std::string_view> {
protected:
    void SetUp() override { set_language(GetParam()); }
    void TearDown() override { set_language("en"); }
};

std::string name_of(const ::testing::TestParamInfo<std::string_view>& info) { return std::string(info.param); }

INSTANTIATE_TEST_SUITE_P(Languages, InEveryLanguage, ::testing::ValuesIn(shipped_languages()), name_of);

TEST_P(InEveryLanguage, EveryTextShowsInFull) {
    ASSERT_EQ(current_language(), GetParam());
    auto face = Typeface::open_bundled();
    for (const Program* program : testing::all_programs()) {
        for (const ScreenSpec* screen : program->screens) {
            ScreenState state(*screen);
            for (const ElementSpec& e : screen->elements) {
                SCOPED_TRACE(std::string(program->name) + " " + std::string(screen->name) + "." + std::string(e.name));
                std::string_view text = state.text(e);
                int size = e.font.pixel_height();
                auto measure = [&](std::string_view s) { return face->measure(s, size); };
                Rect box = pixel_rect(e);
                if (e.kind == ElementKind::button) {
                    EXPECT_LE(measure(text) + 8, box.width) << text;  // clear of the edges and focus mark
                    EXPECT_LE(line_metrics(size).line_height, box.height);
                }
                if (e.kind != ElementKind::label) continue;
                LabelLayout layout = layout_label(text, box.width, box.height, size, measure);
                EXPECT_TRUE(layout.complete()) << text << ": " << layout.shown << " of " << layout.lines.size()
                                               << " lines show";
                for (std::string_view line : layout.lines) EXPECT_LE(measure(line), box.width) << line;
            }
        }
    }
}

TEST_P(InEveryLanguage, HintsFitTheHintLine) {
    auto face = Typeface::open_bundled();
    for (const Program* program : testing::all_programs())
        for (const Binding& b : program->flow.bindings)
            for (const Action& a : b.actions) {
                if (a.kind != ActionKind::set_text) continue;
                ScreenState state(*program->find_screen(b.screen));
                ASSERT_TRUE(state.set_text(a.element, a.text));
                const ElementSpec* des = program->find_element(b.screen, a.element);
                std::string_view text = state.text(*des);
                EXPECT_EQ(GetParam() == "en", text == a.text) << text;
                int size = des->font.pixel_height();
                LabelLayout layout = layout_label(text, pixel_rect(*des).width, pixel_rect(*des).height, size,
                                                  [&](std::string_view s) { return face->measure(s, size); });
                EXPECT_EQ(layout.lines.size(), 1u) << text;
                EXPECT_TRUE(layout.complete()) << text;
            }
}

// Boxes on a screen may overlap as declared; the glyphs drawn in them must
// not: a label's lines keep off every other label's lines, the buttons and
// the pictures.
TEST_P(InEveryLanguage, NoTextRunsIntoAnother) {
    auto face = Typeface::open_bundled();
    for (const Program* program : testing::all_programs())
        for (const ScreenSpec* screen : program->screens) {
            ScreenState state(*screen);
            auto inked = [&](const ElementSpec& e) {
                Rect box = pixel_rect(e);
                if (e.kind != ElementKind::label) return box;
                int size = e.font.pixel_height();
                auto measure = [&](std::string_view s) { return face->measure(s, size); };
                LabelLayout layout = layout_label(state.text(e), box.width, box.height, size, measure);
                int widest = 0;
                for (int i = 0; i < layout.shown; ++i) widest = std::max(widest, measure(layout.lines[i]));
                // The glyphs' extent: accented capitals reach 0.92 em above the
                // baseline, descenders 0.2 em below it.
                int top = box.top + layout.metrics.ascent - size * 92 / 100;
                int bottom = box.top + (layout.shown - 1) * layout.metrics.line_height + layout.metrics.ascent + size / 5;
                return Rect{box.left, top, widest, bottom - top};
            };
            for (const ElementSpec& e : screen->elements) {
                if (e.kind != ElementKind::label) continue;
                // A label that starts on a panel stays on it.
                for (const ElementSpec& panel : screen->elements) {
                    Rect on = pixel_rect(panel), ink = inked(e);
                    if (panel.kind == ElementKind::panel && on.contains(pixel_rect(e).left, pixel_rect(e).top))
                        EXPECT_EQ(on.intersect(ink), ink) << program->name << " " << screen->name << ": " << state.text(e)
                                                          << " runs off " << panel.name;
                }
                for (const ElementSpec& other : screen->elements) {
                    if (&other == &e || other.kind == ElementKind::panel) continue;
                    if (other.kind == ElementKind::label && &other < &e) continue;  // each pair once
                    EXPECT_TRUE(inked(e).intersect(inked(other)).empty())
                        << program->name << " " << screen->name << ": " << state.text(e) << " | " << other.name << " "
                        << state.text(other);
                }
            }
        }
}

// The failure box's OK, and its message wraps within the box's few lines.
TEST_P(InEveryLanguage, TheFailureBoxFits) {
    auto face = Typeface::open_bundled();
    auto measure = [&](std::string_view s, const FontSpec&, int px) { return face->measure(s, px); };
    for (std::string_view reason : failure_reasons) {
        LaunchResult failure{.started = false, .process_id = 0, .program = "Level1.exe", .path = "/opt/toviks-adventure/Level1.exe",
                             .reason = std::string(reason)};
        FailureBox box("lobby", launch_failure_message(failure), measure);
        ScreenState state(box.declared());
        for (const ElementSpec& e : box.declared().elements) {
            if (e.kind == ElementKind::button) {
                EXPECT_LE(face->measure(state.text(e), e.font.pixel_height()) + 8, pixel_rect(e).width);
            }
            if (e.kind != ElementKind::label) continue;
            int size = e.font.pixel_height();
            LabelLayout layout = layout_label(state.text(e), pixel_rect(e).width, pixel_rect(e).height, size,
                                              [&](std::string_view s) { return face->measure(s, size); });
            EXPECT_TRUE(layout.complete()) << state.text(e);
        }
    }
}

// At 125, 150 and 200% every text still shows in full: lines broken at 100%,
// drawn at the scaled size, each no wider than its scaled label and all of
// them inside its scaled height; captions clear of their scaled buttons.
TEST_P(InEveryLanguage, EveryTextShowsInFullAtEveryScale) {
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
                    std::string_view text = state.text(e);
                    Rect box = pixel_rect(e, scale);
                    int size = scale.font_pixels(e.font);
                    if (e.kind == ElementKind::button) {
                        EXPECT_LE(face->measure(text, size) + 8 * scale.unit(), box.width);
                        EXPECT_LE(line_metrics(size).line_height, box.height);
                    }
                    if (e.kind != ElementKind::label) continue;
                    int at_100 = static_cast<int>(wrap_text(text, pixel_rect(e).width, [&](std::string_view s) {
                                                      return face->measure(s, e.font.pixel_height());
                                                  }).size());
                    int drawn = 0;
                    for (const DrawCommand& d : commands) {
                        if (d.kind != DrawCommand::Kind::text || d.element != &e) continue;
                        ++drawn;
                        // As drawn: a line the face makes wider at this size keeps to its 100% width scaled.
                        int natural = face->measure(d.text, d.pixel_height);
                        int width = d.fit_width > 0 ? std::min(natural, d.fit_width) : natural;
                        EXPECT_LE(d.x + width, box.right()) << d.text;
                        EXPECT_LE(d.baseline, box.bottom()) << d.text;
                    }
                    EXPECT_EQ(drawn, at_100);
                }
            }
    }
}

}  // namespace
}  // namespace screens

namespace screens {
namespace {

// Every character of every translation is the bundled face's own (its Latin
// and Latin Extended sets), none drawn from a fallback face.
TEST(Languages, EveryCharacterIsInTheBundledFace) {
    std::u32string missing;
    auto face = Typeface::open_bundled([&](std::u32string_view lacking) {
        missing += lacking;
        return std::vector<std::optional<FaceFile>>(lacking.size());
    });
    for (const Catalogue& c : catalogues())
        for (const Translation& t : c.entries) {
            missing.clear();
            face->measure(t.text, 21);
            EXPECT_TRUE(missing.empty()) << c.language << ": " << t.text;
        }
}

}  // namespace
}  // namespace screens
