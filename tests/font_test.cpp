#include "screens/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace screens {
namespace {

const Typeface& bundled() {
    static const auto face = Typeface::open_bundled();
    return *face;
}

constexpr Pixel background = rgb(181, 237, 255);
constexpr std::string_view title = "Tovik's Adventure...";

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    bool any() const { return right >= 0; }
};

Ink ink_of(const Canvas& c, Pixel bg) {
    Ink ink;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y) != bg) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

Canvas blank(int w, int h, Pixel bg = background) {
    Canvas c(w, h);
    c.fill(c.bounds(), bg);
    return c;
}

TEST(BundledFace, IsAnUncompressedTrueTypeAntonFace) {
    auto bytes = bundled_face();
    ASSERT_GE(bytes.size(), 12u);
    // GDI takes only a plain sfnt from memory, not WOFF.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("\0\1\0\0", 4));
    EXPECT_EQ(bundled().family(), "Anton");

    // The host's Impact, or the bundled face when there is none.
    auto host = Typeface::open();
    EXPECT_TRUE(host->family() == "Impact" || host->family() == "Anton") << host->family();
}

TEST(Measure, IsZeroForNothingAndGrowsWithTextAndSize) {
    for (int size : {15, 19, 35})
        EXPECT_EQ(bundled().measure("", size), 0) << size;

    struct Case {
        std::string_view shorter, longer;
    };
    for (auto [shorter, longer] : {Case{"i", "ii"}, Case{"Play", "Play Tovik"}, Case{"Tovik", "Tovik's Adventure..."},
                                   Case{"a", "a "}, Case{"menu", "menu..."}}) {
        // Smaller size first, so a cache that ignored the size would show.
        for (int size : {15, 19, 21, 35})
            EXPECT_LT(bundled().measure(shorter, size), bundled().measure(longer, size)) << longer << " @" << size;
        EXPECT_LT(bundled().measure(longer, 19), bundled().measure(longer, 35)) << longer;
    }
}

TEST(Draw, InksTheBoxAboveTheBaselineThatMeasureGives) {
    const int x = 10, baseline = 60;
    for (int size : {15, 19, 35, 60}) {
        Canvas c = blank(560, 120);
        bundled().draw(c, x, baseline, title, size, rgb(0, 0, 0), c.bounds());
        Ink ink = ink_of(c, background);
        ASSERT_TRUE(ink.any()) << size;
        const int width = bundled().measure(title, size);
        EXPECT_GE(ink.left, x - 1) << size;
        EXPECT_LE(ink.left, x + size / 4) << size;
        EXPECT_LT(ink.right, x + width + 1) << size;
        EXPECT_GT(ink.right, x + width - size / 4) << size;
        // The title has no descenders: its letters stand on the baseline.
        EXPECT_EQ(ink.bottom, baseline - 1) << size;
        // Capitals fill most of the em, and nothing rises above it.
        EXPECT_GE(ink.top, baseline - size) << size;
        EXPECT_LE(ink.top, baseline - size * 6 / 10) << size;
    }
}

TEST(Draw, DescendersGoBelowTheBaselineWithinTheEm) {
    const int size = 40, baseline = 50;
    Canvas c = blank(200, 100);
    bundled().draw(c, 5, baseline, "gjpqy", size, rgb(0, 0, 0), c.bounds());
    Ink ink = ink_of(c, background);
    EXPECT_GE(ink.bottom, baseline);
    EXPECT_LT(ink.bottom, baseline + size / 3);
}

TEST(Draw, SymmetricLettersSitCentredInTheirAdvance) {
    const int x = 20;
    for (std::string_view letter : {"H", "O", "I", "o"})
        for (int size : {35, 100}) {
            Canvas c = blank(200, 140);
            bundled().draw(c, x, 120, letter, size, 0, c.bounds());
            Ink ink = ink_of(c, background);
            int before = ink.left - x, after = x + bundled().measure(letter, size) - (ink.right + 1);
            EXPECT_NEAR(before, after, 1 + size / 50) << letter << " @" << size;
        }
}

TEST(Draw, PiecesPlacedByMeasureMatchTheWholeLine) {
    const int size = 21, x = 7, baseline = 30;
    Canvas whole = blank(300, 40), pieces = blank(300, 40);
    bundled().draw(whole, x, baseline, "Tovik's Adventure...", size, 0, whole.bounds());
    bundled().draw(pieces, x, baseline, "Tovik's", size, 0, pieces.bounds());
    bundled().draw(pieces, x + bundled().measure("Tovik's", size), baseline, " Adventure...", size, 0, pieces.bounds());
    EXPECT_EQ(whole.pixels, pieces.pixels);
}

TEST(Draw, ClipKeepsEveryPixelOutsideAndChangesNothingInside) {
    const int size = 35, x = 10, baseline = 50;
    Canvas reference = blank(320, 80);
    bundled().draw(reference, x, baseline, title, size, 0, reference.bounds());
    const int half = x + bundled().measure(title, size) / 2;

    struct Case {
        const char* what;
        Rect clip;
    };
    for (auto [what, clip] : {
             Case{"left half, through a glyph", {0, 0, half, 80}},
             Case{"right half", {half, 0, 320 - half, 80}},
             Case{"top half, through every glyph", {0, 0, 320, baseline - size / 3}},
             Case{"small box inside the text", {x + 20, baseline - 20, 13, 9}},
             Case{"reaching past the canvas", {-50, 30, 1000, 1000}},
         }) {
        Canvas c = blank(320, 80);
        bundled().draw(c, x, baseline, title, size, 0, clip);
        bool inked_inside = false;
        for (int py = 0; py < c.height; ++py)
            for (int px = 0; px < c.width; ++px) {
                if (clip.contains(px, py)) {
                    ASSERT_EQ(c.at(px, py), reference.at(px, py)) << what << " at " << px << "," << py;
                    inked_inside = inked_inside || c.at(px, py) != background;
                } else {
                    ASSERT_EQ(c.at(px, py), background) << what << " at " << px << "," << py;
                }
            }
        EXPECT_TRUE(inked_inside) << what;
    }

    Canvas c = blank(320, 80);
    bundled().draw(c, x, baseline, title, size, 0, Rect{x, 0, 0, 80});
    EXPECT_FALSE(ink_of(c, background).any()) << "empty clip";
}

TEST(Draw, TextRunningOffTheCanvasIsCutAtItsEdges) {
    // The same line drawn on a larger canvas, 50 px further in, is the truth.
    const int size = 35, x = -20, baseline = 12;
    Canvas big = blank(300, 200);
    bundled().draw(big, x + 50, baseline + 50, title, size, 0, big.bounds());
    Canvas small = blank(120, 40);
    bundled().draw(small, x, baseline, title, size, 0, Rect{-1000, -1000, 5000, 5000});
    for (int py = 0; py < small.height; ++py)
        for (int px = 0; px < small.width; ++px)
            ASSERT_EQ(small.at(px, py), big.at(px + 50, py + 50)) << px << "," << py;
    EXPECT_TRUE(ink_of(small, background).any());
}

TEST(Draw, BlendsTowardsTheGivenColour) {
    struct Case {
        Pixel bg, colour;
    };
    for (auto [bg, colour] : {Case{background, rgb(0, 0, 0)}, Case{background, rgb(255, 0, 0)},
                              Case{rgb(255, 255, 255), rgb(12, 140, 56)}, Case{rgb(0, 0, 0), rgb(255, 255, 0)}}) {
        Canvas c = blank(300, 60, bg);
        bundled().draw(c, 5, 45, title, 35, colour, c.bounds());
        bool solid = false, edge = false;
        for (Pixel p : c.pixels) {
            solid = solid || p == colour;
            edge = edge || (p != colour && p != bg);
            // Every pixel lies between the background and the colour.
            for (int shift : {16, 8, 0}) {
                int v = (p >> shift) & 0xFF, from = (bg >> shift) & 0xFF, to = (colour >> shift) & 0xFF;
                ASSERT_GE(v, std::min(from, to)) << std::hex << colour;
                ASSERT_LE(v, std::max(from, to)) << std::hex << colour;
            }
        }
        EXPECT_TRUE(solid) << "no fully covered pixel in " << std::hex << colour;
        EXPECT_TRUE(edge) << "no antialiased edge in " << std::hex << colour;
    }
}

}  // namespace
}  // namespace screens
