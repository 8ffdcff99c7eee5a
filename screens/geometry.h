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

// An element's box in pixels.
constexpr Rect pixel_rect(const ElementSpec& e) {
    return {pixels(e.left), pixels(e.top), pixels(e.width), pixels(e.height)};
}

// A screen's size in pixels, at the origin.
constexpr Rect screen_rect(const ScreenSpec& declared) { return {0, 0, pixels(declared.width), pixels(declared.height)}; }

}  // namespace screens
