// What a host (X11 on Linux, Win32 on Windows, the recording host in
// tests) carries out for the session: windows, launching, the end. Nothing
// of SDL, X11, Win32 or FreeType here.
#pragma once

#include <string_view>

#include "screens/accessible.h"
#include "screens/model.h"
#include "screens/screen_state.h"

namespace screens {

class Host {
public:
    virtual ~Host() = default;

    // Creates the screen's window on its first call (placed by place_screen,
    // placement.h); shows it and makes it active. The failure box of our own
    // comes here too, while Session::modal_over() names the screen it is
    // modal over (placed by place_box), and Session::is_dialog() says it is
    // a dialog. False if the window cannot be
    // created, after saying why on standard error.
    virtual bool ShowWindow(const ScreenState& screen) = 0;
    // Hides the window; the screen keeps its state.
    virtual void HideWindow(const ScreenState& screen) = 0;
    // The keyboard came to another window of ours while this screen is the
    // active one (a click on the screen beneath the box, a window manager's
    // choice): raise its window and give it the keyboard back, if it is up.
    // A system that keeps the keyboard with the window shown last (Windows,
    // whose own message box is modal by itself) has nothing to do.
    virtual void ActivateWindow(const ScreenState& screen) { (void)screen; }
    // This element of the screen looks different now.
    virtual void Redraw(const ScreenState& screen, const ElementSpec& element) = 0;
    // Starts a program from a relative command line and returns at once.
    virtual LaunchResult StartProcess(std::string_view command_line, ShowMode mode) = 0;
    // A launch failed: returns at once. A host without a message box of the
    // system's calls Session::open_failure_box from here; one with it shows
    // its box from its own loop (never from inside this call) and calls
    // Session::failure_dismissed once the player has dismissed it. Either
    // way the program then ends with status 2.
    virtual void ShowLaunchFailure(const LaunchResult& failure) = 0;
    // Every window disappears at once; the host's loop stops taking events
    // and the process exits with this status.
    virtual void CloseAllWindows(int exit_status) = 0;
    // For a screen reader: a screen was shown or hidden, the focus moved to
    // this button, or this label's text changed (element: none for shown and
    // hidden). The session tells it after the window calls above.
    virtual void Announce(const ScreenState& screen, const ElementSpec* element, AccessibleChange change) {
        (void)screen, (void)element, (void)change;
    }
};

}  // namespace screens
