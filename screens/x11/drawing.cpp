// Drawing: the canvas a screen is drawn into, the face it is drawn with, and
// the canvas's pixels put on the window with XPutImage, only what changed or
// was exposed.
//
// What the platform forces: the server takes pixels in the visual's own
// layout, so a canvas goes as it is only to a 32-bit TrueColor visual, and
// pixel by pixel to any other; and it takes them through the connection, so
// a large put goes in bands.
#include <X11/Xutil.h>

#include <algorithm>

#include "screens/present.h"
#include "screens/spans.h"
#include "screens/x11/x11_host.h"

namespace screens::x11 {

// The face, from start-up's bundled one at its first use; Impact once the
// look-up has found it.
const Typeface& X11Host::face() {
    if (!face_) {
        face_ = prepared_.take_bundled();
        host_face_pending_ = true;
        adopt_host_face();
    }
    return *face_;
}

// The host's Impact, when the look-up that went on beside the start has found
// it: the face every screen is drawn with from then on, the shown ones at once.
void X11Host::adopt_host_face() {
    if (!host_face_pending_) return;
    std::optional<std::unique_ptr<Typeface>> host = prepared_.take_host();
    if (!host) return;
    host_face_pending_ = false;
    if (!*host) return;
    face_ = std::move(*host);
    for (auto& w : windows_) {
        w->drawn.forget();
        if (w->mapped) {
            if (!w->canvas.pixels.empty()) present(*w->screen, *face_, w->canvas);
            w->exposed = true;
        }
    }
}

// The whole canvas of a window about to be shown: the start screen as first
// shown comes from start-up.
void X11Host::draw_whole(ScreenWindow& w) {
    if (!start_screen_taken_) {
        start_screen_taken_ = true;
        bool untouched =
            w.screen->declared().name == program_.flow.start_screen && w.screen->scale == prepared_.scale();
        Canvas prepared = prepared_.take_start_screen();
        if (untouched && !prepared.pixels.empty()) w.canvas = std::move(prepared);
        else present_whole(w, face());
    } else {
        present_whole(w, face());
    }
    w.stale.reset();
    w.exposed = false;
}

// The screen drawn whole; the packed pictures it was drawn from are read
// again only by the next whole drawing, so their pages go back meanwhile.
void X11Host::present_whole(ScreenWindow& w, const Typeface& f) {
    Rect size = screen_rect(w.screen->declared(), w.screen->scale);
    if (w.canvas.width != size.width || w.canvas.height != size.height) w.canvas = fresh_canvas(size);
    present(*w.screen, f, w.canvas);
    forget_pages(is_program, false);
}

// Draws what is stale into the canvas (all of it where the canvas was let
// go), and puts it on the window; whether it put anything. Until the server has mapped the window its
// background shows the canvas as it was: what changed meanwhile is put whole
// once it is mapped.
bool X11Host::draw(ScreenWindow& w) {
    if (!w.mapped) return false;
    Rect whole = screen_rect(w.screen->declared(), w.screen->scale);
    if (w.canvas.pixels.empty()) present_whole(w, face());
    else if (w.stale) w.drawn.present_area(*w.screen, face(), w.canvas, *w.stale);
    if (!w.viewable) {
        w.exposed = w.exposed || w.stale;
        w.stale.reset();
        return false;
    }
    Rect area = w.exposed ? whole : w.stale.value_or(Rect{});
    w.stale.reset();
    w.exposed = false;
    if (area.empty()) return false;
    if (area == whole) w.whole_from = NextRequest(display_);
    put(w, w.id, area.intersect(whole));
    return true;
}

// The canvas's pixels to the window or its background: 32-bit TrueColor as
// they are, any other true-colour visual pixel by pixel. In requests of at
// most about 64 KB (bands of rows, or tiles of 32 rows): the server reads each
// into the buffer it already has, where a whole canvas in one request would
// make it take (and fault in) a new one as large.
void X11Host::put(ScreenWindow& w, Drawable target, Rect area) {
    constexpr int band_bytes = 64 * 1024;
    const Canvas& c = w.canvas;
    const Visual* v = x_.visual;
    const auto depth = static_cast<unsigned>(x_.depth);
    const int rows = std::max(1, band_bytes / std::max(1, area.width * 4));
    bool direct = x_.depth >= 24 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
    XImage* image = XCreateImage(display_, x_.visual, depth, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(direct ? c.width : area.width),
                                 static_cast<unsigned>(direct ? c.height : std::min(rows, area.height)), 32, 0);
    if (!image) return;
    if (direct && image->bits_per_pixel == 32) {
        image->data = reinterpret_cast<char*>(const_cast<Pixel*>(c.pixels.data()));
        if (static_cast<long>(area.width) * area.height * 4 <= band_bytes) {
            XPutImage(display_, target, w.gc, image, area.left, area.top, area.left, area.top,
                      static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
        } else {
            // Larger ones go as fills where they are one colour, which the
            // server paints without reading pixels (a first frame at 200% is
            // 3 MB).
            unsigned long foreground = ~0ul;
            for (const Span& s : spans(c, area)) {
                const auto width = static_cast<unsigned>(s.rect.width), height = static_cast<unsigned>(s.rect.height);
                if (!s.fill) {
                    XPutImage(display_, target, w.gc, image, s.rect.left, s.rect.top, s.rect.left, s.rect.top, width,
                              height);
                    continue;
                }
                if (*s.fill != foreground) XSetForeground(display_, w.gc, foreground = *s.fill);
                XFillRectangle(display_, target, w.gc, s.rect.left, s.rect.top, width, height);
            }
        }
    } else {
        if (direct) {  // a band of the area after all
            XDestroyImage(image);
            image = XCreateImage(display_, x_.visual, depth, ZPixmap, 0, nullptr, static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(std::min(rows, area.height)), 32, 0);
            if (!image) return;
        }
        std::vector<char> converted(static_cast<std::size_t>(image->bytes_per_line) * image->height);
        image->data = converted.data();
        auto channel = [](Pixel p, int shift, unsigned long mask) {
            unsigned long value = (p >> shift) & 0xFF, m = mask;
            int low = 0;
            while (m && !(m & 1)) m >>= 1, ++low;
            return ((value * m + 127) / 255) << low;
        };
        for (int top = area.top; top < area.bottom(); top += rows) {
            const int height = std::min(rows, area.bottom() - top);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < area.width; ++x) {
                    Pixel p = c.at(area.left + x, top + y);
                    XPutPixel(image, x, y,
                              channel(p, 16, v->red_mask) | channel(p, 8, v->green_mask) | channel(p, 0, v->blue_mask));
                }
            XPutImage(display_, target, w.gc, image, 0, 0, area.left, top, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(height));
        }
    }
    image->data = nullptr;  // not Xlib's to free
    XDestroyImage(image);
}

}  // namespace screens::x11
