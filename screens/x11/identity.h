// What the desktop knows a program's windows by: the class its desktop entry
// names (StartupWMClass), so that docks and Alt+Tab group the windows under
// the game's entry, and the game's icon. Xlib only, so that any Linux host can
// call it on a window it has made, before mapping it.
#pragma once

#include <X11/Xlib.h>

#include <string_view>

namespace screens {

// The desktop entry's id (packaging/<id>.desktop), its StartupWMClass and the
// icon's name in the icon theme.
inline constexpr std::string_view desktop_id = "io.github.toviks_adventure.ToviksAdventure";

// Sets WM_CLASS (instance: program_name, class: desktop_id) and _NET_WM_ICON
// (the game's icon at 16, 32, 48 and 64 pixels), whose atom the caller has
// interned.
void set_window_identity(Display* display, ::Window window, std::string_view program_name, Atom net_wm_icon);

}  // namespace screens
