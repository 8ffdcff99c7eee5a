// What start-up (startup.cpp) keeps for the rest of the Linux host: the
// program's name for messages, and what its X error handler saw.
#pragma once

#include <X11/Xlib.h>

namespace screens::x11 {

// The program's name for messages, also from signal handlers.
extern char program_name[64];

// Whether an X error ever came from a request to create a window (start-up's
// error handler sets it).
bool window_creation_failed();
// The window or drawable the last BadWindow or BadDrawable error named, once;
// 0 if none came since the last call.
::Window take_window_error();

}  // namespace screens::x11
