// Where a screen's window goes, the one rule of every host. Windows go on the
// primary monitor (monitors.h): centred screens are centred on its work area
// (the monitor less panels and taskbars); fixed ones keep their declared
// place, counted from the monitor's top-left corner; the failure box is
// centred over the window it is modal over. Every way, a window that would not lie inside the work area moves the least
// needed to fit, and one larger than the work area puts its top-left corner at
// the work area's top-left, so that its buttons stay in the player's reach:
// the windows have no frame to drag them by.
#pragma once

#include <optional>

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

// A screen's window at a scale: its size there, and its place in screen
// pixels by the rules above (a fixed screen's declared place scaled too, from
// origin, the primary monitor's top-left corner).
constexpr Rect place_screen(const ScreenSpec& declared, Scale scale, Rect work_area, Point origin = {}) {
    Rect size = screen_rect(declared, scale);
    Point wanted{origin.x + scale.px(declared.left), origin.y + scale.px(declared.top)};
    if (declared.start_position == StartPosition::centred) wanted = centred_in(work_area, size);
    Point at = fit_window(wanted, size, work_area);
    return {at.x, at.y, size.width, size.height};
}

// A box modal over a window (over, in screen pixels): centred over it, and
// kept inside the work area by the same rules.
constexpr Rect place_box(const ScreenSpec& box, Scale scale, Rect over, Rect work_area) {
    Rect size = screen_rect(box, scale);
    Point at = fit_window(centred_in(over, size), size, work_area);
    return {at.x, at.y, size.width, size.height};
}

// A window already placed, after the work area changed (a new mode, a monitor
// or a panel come or gone): moved by the same rules into the new area, or
// left where it is if it still lies inside.
constexpr Rect keep_inside(Rect placed, Rect work_area) {
    Point at = fit_window({placed.left, placed.top}, placed, work_area);
    return {at.x, at.y, placed.width, placed.height};
}

// After the work area changed: every window, shown or not, that no longer
// lies inside it moves in; the others stay untouched. place(window) is where
// it lies now, in screen pixels (none if the system cannot say: it stays);
// move(window, to) puts it there.
template <class Windows, class Place, class Move>
constexpr void keep_windows_inside(Windows&& windows, Rect work_area, Place place, Move move) {
    for (auto&& window : windows) {
        std::optional<Rect> now = place(window);
        if (!now) continue;
        Rect moved = keep_inside(*now, work_area);
        if (moved != *now) move(window, moved);
    }
}

}  // namespace screens
