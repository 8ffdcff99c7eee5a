// Screen readers on Linux: the host's windows as an AT-SPI 2 application,
// spoken directly over D-Bus (libdbus-1, loaded at run time).
//
// Off, it costs nothing until the first frame is up; then, where the player
// has a session bus, it asks the accessibility bus launcher (org.a11y.Bus)
// whether assistive technology is on, and keeps watching, over a socket of
// its own (status.h). Only once it is on does it load libdbus-1, connect to
// the accessibility bus, embed the application in the readers' registry and
// answer their calls.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>

#include "screens/accessible.h"
#include "screens/x11/atspi/tree.h"

namespace screens::x11::atspi {

// One of the host's windows, by the host's number for it (its place in the
// returned list, which only grows).
struct Window {
    const ScreenState* screen = nullptr;
    Rect place;  // screen pixels
    bool shown = false;
};

class Bridge {
public:
    using Windows = std::function<std::vector<Window>()>;
    using Press = std::function<void(const ScreenState&, const ElementSpec&)>;
    // The core's description of a screen whose window lies there.
    using Describe = std::function<AccessibleScreen(const ScreenState&, Rect)>;

    // program: the application's name for readers. press runs from pump(),
    // never from inside a D-Bus call. measure: the face the labels are drawn
    // in, for their lines and characters' boxes.
    Bridge(std::string program, Windows windows, Describe describe, Press press, MeasureAt measure);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The first frame is up: asks whether readers are on, if there is a
    // session bus to ask.
    void start();
    // Descriptors to wait on with the X connection (-1: none): the session
    // bus's and the accessibility bus's. pump() once one is readable (saying
    // whether the first was), or at once while work() says so.
    std::pair<int, int> fds() const;
    bool work() const;
    void pump(bool session_readable);
    // The session told the host what changed: window is the host's number.
    void announce(int window, const ScreenState& screen, const ElementSpec* element, AccessibleChange change);
    // A key pressed or let go in one of the windows, before the core sees
    // it: while readers are served, the registry hears it first (as every
    // toolkit tells it), and true means a reader took it for itself. A
    // registry that does not answer in time leaves the key to the core.
    bool key_taken(XKeyEvent& key);
    // Whether readers are being served now.
    bool serving() const;

private:
    struct Connections;
    std::unique_ptr<Connections> c_;
};

}  // namespace screens::x11::atspi
