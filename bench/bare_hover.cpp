// The least plain-Xlib program that answers a pointer move as lobby does: a
// borderless window showing a picture of the menu, which puts one box of it
// again on every move, alternately as it was and inverted. The same box
// (the hint line) and the same XPutImage from a window-wide image as lobby,
// so a hover's time here is the machine's floor under lobby's.
//   bare_hover MENU.png LEFT TOP WIDTH HEIGHT
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/xprobe.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bare_hover MENU.png LEFT TOP WIDTH HEIGHT\n");
        return 2;
    }
    xprobe::Image menu;
    std::string error;
    if (!xprobe::read_png(argv[1], menu, error)) {
        std::fprintf(stderr, "bare_hover: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const int left = std::atoi(argv[2]), top = std::atoi(argv[3]), width = std::atoi(argv[4]),
              height = std::atoi(argv[5]);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bare_hover: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, screen);
    if (DefaultDepth(dpy, screen) < 24 || visual->red_mask != 0xFF0000 || visual->blue_mask != 0xFF) {
        std::fprintf(stderr, "bare_hover: needs a 24-bit 0xRRGGBB visual\n");
        return 1;
    }
    const int x = (DisplayWidth(dpy, screen) - menu.width) / 2, y = (DisplayHeight(dpy, screen) - menu.height) / 2;
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;
    attributes.event_mask = ExposureMask | PointerMotionMask;
    ::Window window = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(menu.width),
                                    static_cast<unsigned>(menu.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWBackPixmap | CWEventMask, &attributes);
    long motif[5] = {2, 0, 0, 0, 0};  // decorations given, none
    Atom motif_hints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, window, motif_hints, motif_hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    long pid = getpid();
    XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapRaised(dpy, window);

    // The picture as it is and inverted, each a window-wide image as lobby's canvas is.
    std::vector<std::uint32_t> shown = menu.pixels, inverted = menu.pixels;
    for (auto& p : inverted) p ^= 0xFFFFFF;
    auto image_of = [&](std::vector<std::uint32_t>& pixels) {
        return XCreateImage(dpy, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                            static_cast<unsigned>(menu.width), static_cast<unsigned>(menu.height), 32, 0);
    };
    XImage* images[2] = {image_of(shown), image_of(inverted)};
    GC gc = XCreateGC(dpy, window, 0, nullptr);
    int moves = 0;
    for (;;) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == Expose && e.xexpose.count == 0) {
            XPutImage(dpy, window, gc, images[moves % 2], 0, 0, 0, 0, static_cast<unsigned>(menu.width),
                      static_cast<unsigned>(menu.height));
            XFlush(dpy);
        } else if (e.type == MotionNotify) {
            ++moves;
            XPutImage(dpy, window, gc, images[moves % 2], left, top, left, top, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
            XFlush(dpy);
        }
    }
}
