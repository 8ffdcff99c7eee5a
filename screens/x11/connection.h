// The X connection start-up opens (startup.cpp), as the host's files use it.
#pragma once

#include <X11/Xlib.h>

#include "screens/geometry.h"

namespace screens::x11 {

// The atoms the host speaks, interned together in one round trip.
struct Atoms {
    Atom wm_protocols, wm_delete_window, wm_client_leader, net_wm_ping, net_wm_name, utf8_string, motif_wm_hints,
        net_wm_state, net_wm_state_skip_taskbar, net_wm_state_skip_pager, net_wm_state_modal, net_wm_window_type,
        net_wm_window_type_normal, net_wm_window_type_dialog, net_wm_pid, net_wm_user_time, net_active_window,
        net_supporting_wm_check, net_supported, net_workarea, net_current_desktop, net_wm_icon;
    // False if the server would not intern them.
    bool intern(Display* display);
};

// The display as opened by start-up: the connection, its default screen's
// true-colour visual, and what it says of the desktop.
struct Connection {
    Display* display = nullptr;
    int screen = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Scale scale;  // the desktop's (Xft.dpi) unless TOVIK_SCALE says otherwise
    Atoms atoms{};
};

}  // namespace screens::x11
