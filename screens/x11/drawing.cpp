// Drawing: the canvas a screen is drawn into, the face it is drawn with, the
// canvas's pixels put on the window with XPutImage, only what changed or was
// exposed, and the room held for canvases under an address-space limit.
//
// What the platform forces: the server takes pixels in the visual's own
// layout, so a canvas goes as it is only to a 32-bit TrueColor visual, and
// pixel by pixel to any other; and it takes them through the connection, so
// a large put goes in bands.
#include <X11/Xutil.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "screens/presenter/present.h"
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
[[gnu::hot]] void X11Host::adopt_host_face() {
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

// The whole of a window about to be shown: the start screen as first shown
// comes from start-up, the build's packed frame in place of a canvas.
void X11Host::draw_whole(ScreenWindow& w) {
    w.start_frame = nullptr;
    w.drawn.drop_owed();
    if (!start_screen_taken_) {
        start_screen_taken_ = true;
        bool untouched =
            w.screen->declared().name == program_.flow.start_screen && w.screen->scale == prepared_.scale();
        StartScreen prepared = prepared_.take_start_screen();
        if (untouched && prepared.packed) {
            w.start_frame = prepared.packed;
            w.canvas = Canvas{};
        } else if (untouched && !prepared.drawn.pixels.empty()) {
            w.canvas = std::move(prepared.drawn);
        } else {
            present_whole(w, face());
        }
    } else {
        present_whole(w, face());
    }
    w.stale.reset();
    w.exposed = false;
}

// The build's frame onto target, unpacked a band of rows at a time, one-colour
// tiles as fills: a first frame takes no canvas's worth of fresh pages, which
// cost more than the unpacking (2.3 MB at 200%). False if it did not unpack
// whole.
bool X11Host::put_start_frame(const ScreenWindow& w, Drawable target, const StartFrame& frame) {
    constexpr int band_rows = 32;  // a row of spans' tiles
    return unpack_in_bands(frame, band_rows, [&](const Canvas& band, int top, int rows) {
        put_pixels(band, w.gc, target, {0, 0, band.width, rows}, 0, top, true);
    });
}

// The screen drawn whole; the packed pictures it was drawn from are read
// again only by the next whole drawing, so their pages go back meanwhile.
void X11Host::present_whole(ScreenWindow& w, const Typeface& f) {
    Rect size = screen_rect(w.screen->declared(), w.screen->scale);
    if (w.canvas.width != size.width || w.canvas.height != size.height) {
        if (w.canvas.pixels.empty()) give_room();
        w.canvas = fresh_canvas(size);
    }
    present(*w.screen, f, w.canvas);
    w.drawn.drop_owed();
    forget_pages(is_program, false);
}

// Draws what is stale into the canvas (all of it where the canvas was let
// go), and puts it on the window; whether it put anything. An area drawn
// before goes from its kept copy, which the server takes as it is. Until the
// server has mapped the window its background shows the canvas as it was:
// what changed meanwhile is put whole once it is mapped.
[[gnu::hot]] bool X11Host::draw(ScreenWindow& w) {
    if (!w.mapped) return false;
    const Rect whole = screen_rect(w.screen->declared(), w.screen->scale);
    const std::optional<Rect> stale = w.stale ? std::optional<Rect>(w.stale->intersect(whole)) : std::nullopt;
    w.stale.reset();
    const bool afresh = w.canvas.pixels.empty();
    if (afresh) present_whole(w, face());
    const Canvas* copy = stale && !afresh ? w.drawn.find(*w.screen, *stale) : nullptr;
    if (copy && w.viewable && !w.exposed) {
        // The copy as it is; the canvas takes it when it is next read or drawn.
        put_pixels(*copy, w.gc, w.id, copy->bounds(), stale->left, stale->top, false);
        w.drawn.owe(w.canvas, *stale, *copy);
        return true;
    }
    w.drawn.settle(w.canvas);
    if (copy) copy_into(*copy, w.canvas, *stale);
    else if (stale && !afresh) present_area(*w.screen, face(), w.canvas, *stale);
    bool put_any = false;
    if (!w.viewable) {
        w.exposed = w.exposed || stale;
    } else if (const Rect area = w.exposed ? whole : stale.value_or(Rect{}); !area.empty()) {
        w.exposed = false;
        if (area == whole) w.whole_from = NextRequest(display_);
        put(w, w.id, area);
        put_any = true;
    }
    // What was drawn afresh, whole or alone, is kept once it is on its way.
    if (stale && !copy) w.drawn.keep(*w.screen, w.canvas, *stale);
    return put_any;
}

// The window's canvas to the window or its background.
void X11Host::put(ScreenWindow& w, Drawable target, Rect area) {
    const bool large = static_cast<long>(area.width) * area.height * 4 > 64 * 1024;
    put_pixels(w.canvas, w.gc, target, area, area.left, area.top, large);
}

// An image of a canvas's own pixels, to put as they are; none unless the
// visual is 32-bit TrueColor. It is made here rather than by XCreateImage,
// which would allocate one for each put.
[[gnu::hot]] std::optional<XImage> X11Host::image_of(const Canvas& c) {
    if (!image_form_) {
        const Visual* v = x_.visual;
        XImage* form = XCreateImage(display_, x_.visual, static_cast<unsigned>(x_.depth), ZPixmap, 0, nullptr, 1, 1, 32, 0);
        image_form_ = XImage{};
        if (form && x_.depth >= 24 && form->bits_per_pixel == 32 && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
            v->blue_mask == 0xFF)
            *image_form_ = *form;
        if (form) XDestroyImage(form);
    }
    if (image_form_->bits_per_pixel != 32) return std::nullopt;
    XImage image = *image_form_;
    image.width = c.width;
    image.height = c.height;
    image.bytes_per_line = c.width * static_cast<int>(sizeof(Pixel));
    image.data = reinterpret_cast<char*>(const_cast<Pixel*>(c.pixels.data()));
    return image;
}

// An area of c to target, its top left at (to_x, to_y): 32-bit TrueColor as
// they are, any other true-colour visual pixel by pixel. In requests of at
// most about 64 KB (bands of rows, or tiles of 32 rows): the server reads
// each into the buffer it already has, where a whole canvas in one request
// would make it take (and fault in) a new one as large. With fills,
// one-colour tiles go as fills, which the server paints without reading
// pixels. An image as wide as the area goes from its pixels with no copy.
[[gnu::hot]] void X11Host::put_pixels(const Canvas& c, GC gc, Drawable target, Rect area, int to_x, int to_y,
                                      bool fills) {
    constexpr int band_bytes = 64 * 1024;
    const Visual* v = x_.visual;
    const auto depth = static_cast<unsigned>(x_.depth);
    const int rows = std::max(1, band_bytes / std::max(1, area.width * 4));
    const int dx = to_x - area.left, dy = to_y - area.top;
    if (std::optional<XImage> direct = image_of(c)) {
        XImage* image = &*direct;
        if (!fills) {
            XPutImage(display_, target, gc, image, area.left, area.top, to_x, to_y, static_cast<unsigned>(area.width),
                      static_cast<unsigned>(area.height));
            return;
        }
        unsigned long foreground = ~0ul;
        for (const Span& s : spans(c, area)) {
            const auto width = static_cast<unsigned>(s.rect.width), height = static_cast<unsigned>(s.rect.height);
            if (!s.fill) {
                XPutImage(display_, target, gc, image, s.rect.left, s.rect.top, s.rect.left + dx, s.rect.top + dy, width,
                          height);
                continue;
            }
            if (*s.fill != foreground) XSetForeground(display_, gc, foreground = *s.fill);
            XFillRectangle(display_, target, gc, s.rect.left + dx, s.rect.top + dy, width, height);
        }
        return;
    }
    XImage* image = XCreateImage(display_, x_.visual, depth, ZPixmap, 0, nullptr, static_cast<unsigned>(area.width),
                                 static_cast<unsigned>(std::min(rows, area.height)), 32, 0);
    if (!image) return;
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
                XPutPixel(image, x, y, channel(p, 16, v->red_mask) | channel(p, 8, v->green_mask) | channel(p, 0, v->blue_mask));
            }
        XPutImage(display_, target, gc, image, 0, 0, to_x, top + dy, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(height));
    }
    image->data = nullptr;  // not Xlib's to free
    XDestroyImage(image);
}

// ---------------------------------------------------------------- room for canvases

// Under an address-space limit (ulimit -v), what a later drawing needs is
// held before the first frame: the face, opened now rather than after it,
// and room for the canvases that may be alive at once, a screen's and the
// box's (no larger than the largest screen's). A menu that shows then never
// runs out on its first hover or its box; where there is not that much, the
// program ends before it shows anything, with its one line.
void X11Host::make_room() {
    room_made_ = true;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    face();
    for (const ScreenSpec* s : program_.screens) {
        const Rect size = screen_rect(*s, x_.scale);
        canvas_bytes_ = std::max(canvas_bytes_, static_cast<std::size_t>(size.width) *
                                                    static_cast<std::size_t>(size.height) * sizeof(Pixel));
    }
    canvas_bytes_ += static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    canvas_room_.reserve(2);
    for (int i = 0; i < 2; ++i) {
        take_room();
        if (canvas_room_.size() != static_cast<std::size_t>(i + 1)) throw std::bad_alloc();
    }
}

// A canvas went: its room is held again, if the system still has it.
void X11Host::take_room() {
    if (!canvas_bytes_ || canvas_room_.size() >= 2) return;
    Room room;
    if (room.take(canvas_bytes_)) canvas_room_.push_back(std::move(room));
}

// A canvas is about to be made: it takes a room's place.
void X11Host::give_room() {
    if (!canvas_room_.empty()) canvas_room_.pop_back();
}

}  // namespace screens::x11
