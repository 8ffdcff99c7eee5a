// Window properties of 32-bit items, read and set as lists of longs, as
// Xlib has them: what the window manager reads and writes on our windows and
// on the root window.
#pragma once

#include <X11/Xlib.h>

#include <initializer_list>
#include <vector>

namespace screens::x11 {

// A property of 32-bit items (CARDINAL, WINDOW, ATOM), as longs as Xlib has them.
inline std::vector<long> long_property(Display* display, ::Window window, Atom property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count, &after,
                           &data) == Success &&
        actual == type && format == 32 && data)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return values;
}

inline void set_longs(Display* display, ::Window window, Atom property, Atom type, std::initializer_list<long> values) {
    std::vector<long> items(values);
    XChangeProperty(display, window, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

}  // namespace screens::x11
