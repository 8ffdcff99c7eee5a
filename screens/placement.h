// Where a screen's window goes. Centred screens are centred on the work area
// (the screen less panels and taskbars); fixed ones keep their declared place.
// Either way a window that would not lie inside the work area moves the least
// needed to fit, and one larger than the work area puts its top-left corner at
// the work area's top-left, so that its buttons stay in the player's reach:
// the windows have no frame to drag them by.
#pragma once

#include "screens/geometry.h"
#include "screens/model.h"

namespace screens {

struct Point {
    int x = 0, y = 0;
    constexpr bool operator==(const Point&) const = default;
};

// Moves a window of this size, wanted at this top-left corner, the least
// needed to lie inside the work area; top-left first where it cannot.
constexpr Point fit_window(Point wanted, Rect size, Rect work_area) {
    auto axis = [](int at, int extent, int start, int room) {
        if (extent >= room || at < start) return start;
        if (at + extent > start + room) return start + room - extent;
        return at;
    };
    return {axis(wanted.x, size.width, work_area.left, work_area.width),
            axis(wanted.y, size.height, work_area.top, work_area.height)};
}

// Centred within an area (a work area, or the window a box is modal over).
constexpr Point centred_in(Rect area, Rect size) {
    return {area.left + (area.width - size.width) / 2, area.top + (area.height - size.height) / 2};
}

// The window's top-left corner in screen pixels, for a window of size pixels.
constexpr Point place_window(const ScreenSpec& declared, Rect size, Rect work_area, Scale scale = {}) {
    Point wanted{scale.px(declared.left), scale.px(declared.top)};
    if (declared.start_position == StartPosition::centred) wanted = centred_in(work_area, size);
    return fit_window(wanted, size, work_area);
}

}  // namespace screens
