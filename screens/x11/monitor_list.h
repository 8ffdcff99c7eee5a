// The monitors as the X server lists them (monitors.cpp).
#pragma once

#include <X11/Xlib.h>

#include <vector>

#include "screens/geometry.h"
#include "screens/monitors.h"
#include "screens/x11/connection.h"

namespace screens::x11 {

// The monitors the server lists, through RandR or Xinerama, and the
// screen's size (monitors.cpp).
class MonitorList {
public:
    explicit MonitorList(const Connection& x);

    // Once: finds the extensions, and asks to be told of changes: the root
    // window's size and properties (the window manager's work area among
    // them), RandR's modes and outputs.
    void watch();
    // The monitors as the server lists them now; none where neither
    // extension lists any.
    std::vector<ListedMonitor> list();
    // The whole screen, at its size now.
    Rect screen() const { return screen_; }
    // Whether the event is news of such a change: RandR's, or the root
    // window's new size.
    bool changed_by(const XEvent& event);

private:
    const Connection& x_;
    Rect screen_;
    bool watching_ = false;
    int randr_opcode_ = 0, randr_first_event_ = 0;
    bool lists_monitors_ = false;  // the server speaks RandR 1.5
    int xinerama_opcode_ = 0;      // where RandR lists none and Xinerama is on
};

}  // namespace screens::x11
