// The monitor windows go on, from what a host's platform lists. One rule for
// every host: the primary monitor, and the part of it that panels and
// taskbars leave free. Windows asks the system for it; X11 has a list of
// monitors (RandR's, else Xinerama's) and one work area for the whole screen
// (_NET_WORKAREA), which this puts together.
#pragma once

#include <optional>
#include <span>

#include "screens/geometry.h"
#include "screens/placement.h"

namespace screens {

struct Monitor {
    Rect bounds;     // where it lies on the screen
    Rect work_area;  // the part of it windows may cover
    constexpr Point origin() const { return {bounds.left, bounds.top}; }
    constexpr bool operator==(const Monitor&) const = default;
};

struct ListedMonitor {
    Rect bounds;
    bool primary = false;
};

// The one marked primary, else the first listed (the system's own order puts
// the primary first where it has one); only the part of it on the screen
// counts, and one wholly off the screen (left behind by a mode change) not at
// all. Its work area is where the desktop's work area overlaps it, or all of
// it where the desktop says nothing or nothing of it is left. With no monitor
// on the screen, the whole screen is the monitor.
constexpr Monitor primary_monitor(std::span<const ListedMonitor> listed, Rect screen,
                                  std::optional<Rect> desktop_work_area) {
    std::optional<Rect> chosen;
    for (bool want_primary : {true, false})
        for (const ListedMonitor& m : listed)
            if (!chosen && (m.primary || !want_primary) && !m.bounds.intersect(screen).empty())
                chosen = m.bounds.intersect(screen);
    Rect bounds = chosen.value_or(screen);
    Rect work = desktop_work_area ? desktop_work_area->intersect(bounds) : Rect{};
    return {bounds, work.empty() ? bounds : work};
}

// A screen's window on that monitor (placement.h's rules).
constexpr Rect place_screen(const ScreenSpec& declared, Scale scale, const Monitor& monitor) {
    return place_screen(declared, scale, monitor.work_area, monitor.origin());
}

}  // namespace screens
