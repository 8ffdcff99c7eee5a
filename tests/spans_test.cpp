// The parts of a canvas sent as fills: they cover the area exactly once, a
// fill is only ever one colour, and tiles that differ go as pixels.
#include <gtest/gtest.h>

#include "screens/spans.h"

namespace screens {
namespace {

constexpr Pixel back = rgb(181, 237, 255), panel = rgb(255, 255, 0);

// 100 by 70: the back colour, a panel from (32, 16) to (64, 48), and one odd
// pixel at (70, 60).
Canvas fixture() {
    Canvas c(100, 70);
    std::fill(c.pixels.begin(), c.pixels.end(), back);
    c.fill({32, 16, 32, 32}, panel);
    c.at(70, 60) = rgb(1, 2, 3);
    return c;
}

TEST(Spans, CoverTheAreaOnceWithFillsOfOneColour) {
    const Canvas c = fixture();
    for (Rect area : {Rect{0, 0, 100, 70}, Rect{5, 3, 90, 60}, Rect{-10, -10, 200, 200}}) {
        std::vector<int> covered(c.pixels.size(), 0);
        for (const Span& s : spans(c, area, 16)) {
            for (int y = s.rect.top; y < s.rect.bottom(); ++y)
                for (int x = s.rect.left; x < s.rect.right(); ++x) {
                    ++covered[static_cast<std::size_t>(y) * c.width + x];
                    if (s.fill) ASSERT_EQ(c.at(x, y), *s.fill) << x << "," << y;
                }
        }
        Rect inside = area.intersect(c.bounds());
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(covered[static_cast<std::size_t>(y) * c.width + x], inside.contains(x, y) ? 1 : 0) << x << "," << y;
    }
}

TEST(Spans, RunsOfTilesAlikeGoTogether) {
    const Canvas c = fixture();
    // Tiles of 16: the panel's band is back, panel, back; the odd pixel's
    // band puts its one tile as pixels.
    EXPECT_EQ(spans(c, c.bounds(), 16),
              (std::vector<Span>{{{0, 0, 100, 16}, back},
                                 {{0, 16, 32, 16}, back}, {{32, 16, 32, 16}, panel}, {{64, 16, 36, 16}, back},
                                 {{0, 32, 32, 16}, back}, {{32, 32, 32, 16}, panel}, {{64, 32, 36, 16}, back},
                                 {{0, 48, 64, 16}, back}, {{64, 48, 16, 16}, std::nullopt}, {{80, 48, 20, 16}, back},
                                 {{0, 64, 100, 6}, back}}));
}

}  // namespace
}  // namespace screens
