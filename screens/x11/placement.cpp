// Where the windows go: the primary monitor and its work area, from the
// monitors the server lists (monitors.cpp) and the work area the window
// manager gives; each screen's window placed there by the core's rule
// (placement.h), the box over the window it is modal over; and every window
// kept inside the work area when it changes.
#include <X11/Xatom.h>

#include "screens/placement.h"
#include "screens/x11/properties.h"
#include "screens/x11/x11_host.h"

namespace screens::x11 {

// The primary monitor and its work area, read once and again after a change
// (see keep_windows_inside), which is watched for from the first read.
const Monitor& X11Host::monitor() {
    if (!monitor_) {
        monitors_.watch();
        monitor_ = read_monitor();
    }
    return *monitor_;
}

// The monitors as the server lists them, and the desktop less panels and
// docks where the window manager says so (_NET_WORKAREA of the current
// desktop: one rectangle over the whole screen).
Monitor X11Host::read_monitor() {
    std::vector<long> desktop = long_property(display_, x_.root, x_.atoms.net_current_desktop, XA_CARDINAL);
    std::vector<long> areas = long_property(display_, x_.root, x_.atoms.net_workarea, XA_CARDINAL);
    std::size_t at = 4 * static_cast<std::size_t>(desktop.empty() ? 0 : desktop[0]);
    if (at + 4 > areas.size()) at = 0;
    std::optional<Rect> work_area;
    if (areas.size() >= at + 4)
        work_area = Rect{static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]), static_cast<int>(areas[at + 2]),
                         static_cast<int>(areas[at + 3])};
    return primary_monitor(monitors_.list(), monitors_.screen(), work_area);
}

// After a change: every window that no longer lies inside the work area
// moves in, shown or not, from where it is now.
void X11Host::keep_windows_inside() {
    area_changed_ = false;
    monitor_.reset();
    auto place = [&](const std::unique_ptr<ScreenWindow>& w) -> std::optional<Rect> {
        Rect now = w->place;
        ::Window child = 0;
        XTranslateCoordinates(display_, w->id, x_.root, 0, 0, &now.left, &now.top, &child);
        return now;
    };
    auto move = [&](std::unique_ptr<ScreenWindow>& w, Rect to) {
        w->place = to;
        set_size_hints(*w);
        XMoveWindow(display_, w->id, to.left, to.top);
    };
    screens::keep_windows_inside(windows_, monitor().work_area, place, move);
}

// Where a screen's window goes: by the core's rule on the primary monitor,
// or the box centred over the window it is modal over, where that window is now.
Rect X11Host::place_of(const ScreenState& screen, Scale scale, const ScreenWindow* over) {
    if (!over) return place_screen(screen.declared(), scale, monitor());
    Rect under = over->place;
    ::Window child = 0;
    XTranslateCoordinates(display_, over->id, x_.root, 0, 0, &under.left, &under.top, &child);
    return place_box(screen.declared(), scale, under, monitor().work_area);
}

}  // namespace screens::x11
