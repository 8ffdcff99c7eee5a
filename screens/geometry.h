// Rectangles in pixels, and the one place an element's twips become them.
#pragma once

#include <algorithm>

#include "screens/model.h"

namespace screens {

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;  // pixels
    constexpr int right() const { return left + width; }
    constexpr int bottom() const { return top + height; }
    constexpr bool empty() const { return width <= 0 || height <= 0; }
    constexpr bool contains(int x, int y) const { return x >= left && x < right() && y >= top && y < bottom(); }
    constexpr Rect intersect(const Rect& o) const {
        int l = std::max(left, o.left), t = std::max(top, o.top);
        int r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return {l, t, std::max(0, r - l), std::max(0, b - t)};
    }
    // The smallest rectangle holding both.
    constexpr Rect united(const Rect& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        int l = std::min(left, o.left), t = std::min(top, o.top);
        return {l, t, std::max(right(), o.right()) - l, std::max(bottom(), o.bottom()) - t};
    }
    constexpr bool operator==(const Rect&) const = default;
};

// Pixels per twip follow the display: at 96 dots per inch 15 twips make a
// pixel, at 144 ten, at 192 seven and a half. Edges are rounded, half up,
// so a box's width is the distance between its rounded edges.
struct Scale {
    int dpi = 96;

    static constexpr Scale of(double factor) { return {static_cast<int>(96 * factor + 0.5)}; }
    constexpr int px(int twips) const {
        long long scaled = static_cast<long long>(twips) * dpi;
        return static_cast<int>(scaled >= 0 ? (scaled + 720) / 1440 : -((-scaled + 719) / 1440));
    }
    constexpr Rect rect(int left, int top, int width, int height) const {
        int x = px(left), y = px(top);
        return {x, y, px(left + width) - x, px(top + height) - y};
    }
    constexpr int font_pixels(const FontSpec& f) const { return f.pixel_height(dpi); }
    // The width of lines drawn one pixel wide at 96 dots per inch.
    constexpr int unit() const { return std::max(1, (dpi + 48) / 96); }
    constexpr bool operator==(const Scale&) const = default;
};

// An element's box in pixels.
constexpr Rect pixel_rect(const ElementSpec& e, Scale scale = {}) { return scale.rect(e.left, e.top, e.width, e.height); }

// A screen's size in pixels, at the origin.
constexpr Rect screen_rect(const ScreenSpec& declared, Scale scale = {}) {
    return {0, 0, scale.px(declared.width), scale.px(declared.height)};
}

}  // namespace screens
