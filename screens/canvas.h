// A plain RGB pixel buffer that screens are drawn into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "screens/geometry.h"
#include "screens/model.h"

namespace screens {

// 0x00RRGGBB, the layout of the window surfaces the hosts copy into.
using Pixel = std::uint32_t;

constexpr Pixel to_pixel(Colour c) {
    return static_cast<Pixel>(red_of(c) << 16 | green_of(c) << 8 | blue_of(c));
}
constexpr Pixel rgb(int r, int g, int b) { return static_cast<Pixel>(r << 16 | g << 8 | b); }

struct Canvas {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;  // row-major, top row first

    Canvas() = default;
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}

    // Where drawing may touch: the whole canvas, or a part being redrawn.
    std::optional<Rect> clip;

    Rect bounds() const { return {0, 0, width, height}; }
    Rect drawable() const { return clip ? clip->intersect(bounds()) : bounds(); }
    Pixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Pixel& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }

    // Sets one pixel; nothing outside the drawable part is touched.
    void plot(int x, int y, Pixel p) {
        if (drawable().contains(x, y)) at(x, y) = p;
    }
    void fill(Rect r, Pixel p) {
        r = r.intersect(drawable());
        for (int y = r.top; y < r.bottom(); ++y)
            std::fill_n(&at(r.left, y), r.width, p);
    }
    // Mixes colour over the pixel by coverage 0..255 (glyph edges).
    void blend(int x, int y, Pixel colour, int coverage) {
        Pixel& d = at(x, y);
        auto mix = [&](int shift) {
            int s = (colour >> shift) & 0xFF, o = (d >> shift) & 0xFF;
            return static_cast<Pixel>((o + (s - o) * coverage / 255) & 0xFF) << shift;
        };
        d = mix(16) | mix(8) | mix(0);
    }
};

}  // namespace screens
