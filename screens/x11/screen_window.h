// The Linux host's record of each screen's window (windows.cpp).
#pragma once

#include <X11/Xlib.h>

#include <optional>

#include "screens/canvas.h"
#include "screens/geometry.h"
#include "screens/presenter/present.h"
#include "screens/screen_state.h"
#include "screens/session.h"
#include "screens/start_frame.h"

namespace screens::x11 {

// One screen's window, from its first showing to the end.
struct ScreenWindow {
    const ScreenState* screen = nullptr;
    ::Window id = 0;
    GC gc = nullptr;
    Rect place;                  // where it was put, in screen pixels
    ::Window over = 0;           // the window the box is modal over; none for a screen
    bool dialog = false;         // the box, as the session has it
    bool shown = false;          // as the core has it
    bool mapped = false;         // as asked of the server
    bool viewable = false;       // the server said it mapped, since the last map asked
    bool gone = false;           // destroyed by someone else: nothing more is asked of the server about it
    unsigned long map_serial = 0;
    // A map not answered by then is asked for again (see maps_unanswered);
    // 0 once the server said it mapped.
    Millis map_again_at = 0;
    Millis map_again_after = 0;
    Pixmap background = 0;       // the canvas as background, until the map is done
    Canvas canvas;               // held only while shown, and let go while nothing changes after start-up
    DrawnAreas drawn;            // small redraws, to put again when they come back (a hover's hint line); held while shown
    const StartFrame* start_frame = nullptr;  // the build's, to go up packed in place of a canvas
    std::optional<Rect> stale;   // to draw again and put on the window
    bool exposed = false;        // to put on the window again, whole
    // The window held all of its canvas from the request of this serial on:
    // an exposure the server reported before that was already made good.
    unsigned long whole_from = 0;
};

}  // namespace screens::x11
