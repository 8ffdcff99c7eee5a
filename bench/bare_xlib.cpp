// The least plain-Xlib program that opens the same borderless window as a
// program under measure: no decorations, no taskbar entry, at the same place,
// filled with the screens' background colour when exposed, then waiting.
//   bare_xlib [X Y WIDTH HEIGHT]   (the menu's size, centred, without them)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
unsigned long scale(unsigned value, unsigned long mask) {
    if (!mask) return 0;
    int shift = __builtin_ctzl(mask), bits = __builtin_popcountl(mask);
    return (bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits)) << shift;
}
}  // namespace

int main(int argc, char** argv) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bare_xlib: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    int width = 433, height = 329;
    int x = (DisplayWidth(dpy, screen) - width) / 2, y = (DisplayHeight(dpy, screen) - height) / 2;
    if (argc == 5) {
        x = std::atoi(argv[1]);
        y = std::atoi(argv[2]);
        width = std::atoi(argv[3]);
        height = std::atoi(argv[4]);
    }
    Visual* visual = DefaultVisual(dpy, screen);
    const unsigned long fill = scale(181, visual->red_mask) | scale(237, visual->green_mask) | scale(255, visual->blue_mask);

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    ::Window window = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                                    CopyFromParent, CWBackPixmap | CWEventMask, &attributes);
    XStoreName(dpy, window, "Form1");
    // What a window manager reads: the place, no decorations, no taskbar entry, whose window it is.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(dpy, window, &hints);
    long motif[5] = {2, 0, 0, 0, 0};  // decorations given, none
    Atom motif_hints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, window, motif_hints, motif_hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    Atom skip = XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&skip), 1);
    long pid = getpid();
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom close = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(dpy, window, &close, 1);
    XMapRaised(dpy, window);

    GC gc = XCreateGC(dpy, window, 0, nullptr);
    XSetForeground(dpy, gc, fill);
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            XFillRectangle(dpy, window, gc, 0, 0, width, height);
            XFlush(dpy);
        } else if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == close) {
            break;
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
