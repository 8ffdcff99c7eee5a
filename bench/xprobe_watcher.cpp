// The X server watched from outside: Damage on every top-level window,
// pixels read back, XTest input.
#include "bench/xprobe.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace xprobe {

namespace {

// Errors are expected: a window gone between an event and our request, an
// InputOnly window refusing a Damage object. Each is counted against the
// window it names, so one window's error does not spoil another's read.
std::map<XID, int> x_errors;
// Returning 0 lets Xlib carry on instead of exiting, and the error is counted against the resource
// it names.
int count_error(Display*, XErrorEvent* e) {
    ++x_errors[e->resourceid];
    return 0;
}
// Callers compare this count before and after a round-trip request to tell whether that request
// failed for this window.
int errors_of(XID id) {
    auto it = x_errors.find(id);
    return it == x_errors.end() ? 0 : it->second;
}

// Width of a channel from its mask, for example 0xF800 gives 5.
int bits_of(unsigned long mask) { return __builtin_popcountl(mask); }

}  // namespace

Watcher::Watcher(const std::string& display_name) {
    // Retries up to 100 times, 50 ms apart (about 5 seconds), so a server that has only just been
    // started has time to accept connections.
    for (int i = 0; i < 100 && !dpy_; ++i) {
        dpy_ = XOpenDisplay(display_name.c_str());
        if (!dpy_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!dpy_) {
        problem_ = "cannot open display " + display_name;
        return;
    }
    // The handler is installed before any request that may fail for a vanished window.
    XSetErrorHandler(count_error);
    root_ = DefaultRootWindow(dpy_);
    net_wm_pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    if (!XDamageQueryExtension(dpy_, &damage_event_, &damage_error_)) {
        problem_ = "the X server has no DAMAGE extension";
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        return;
    }
    // Damage's version is queried before any Damage request; major and minor are then reused as
    // outputs of the XTest query.
    int major = 1, minor = 1;
    XDamageQueryVersion(dpy_, &major, &minor);
    int event_base, error_base;
    if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) {
        problem_ = "the X server has no XTEST extension";
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
        return;
    }
    // The channel masks are cached for grab, visual_of and to_rgb, which all convert between
    // 0xRRGGBB and this visual's pixel values.
    Visual* v = DefaultVisual(dpy_, DefaultScreen(dpy_));
    red_mask_ = v->red_mask;
    green_mask_ = v->green_mask;
    blue_mask_ = v->blue_mask;
    depth_ = DefaultDepth(dpy_, DefaultScreen(dpy_));
    // SubstructureNotify on the root delivers CreateNotify, MapNotify, UnmapNotify and
    // DestroyNotify for every top-level window, which handle uses to keep tops_ up to date.
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
}

Watcher::~Watcher() {
    if (dpy_) XCloseDisplay(dpy_);
}

// Every new top-level window gets a Damage object before it can draw.
void Watcher::track(::Window w) {
    // A window already tracked keeps its Damage object and counters.
    if (tops_.count(w)) return;
    Top t;
    t.id = w;
    XSelectInput(dpy_, w, StructureNotifyMask);
    // Raw rectangles make the server report every drawn area as its own event, without the client
    // having to subtract damage.
    t.damage = XDamageCreate(dpy_, w, XDamageReportRawRectangles);  // InputOnly windows refuse; counted
    tops_[w] = t;
}

long Watcher::pid_of(::Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(dpy_, w, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        // Xlib hands back format-32 property items as long, so the single CARDINAL is read as a
        // long.
        if (type == XA_CARDINAL && format == 32 && n == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

void Watcher::handle(XEvent& e) {
    const auto now = Clock::now();
    // Damage events are numbered from the extension's event base, which the constructor obtained.
    if (e.type == damage_event_ + XDamageNotify) {
        const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
        auto it = tops_.find(d.drawable);
        if (it == tops_.end()) return;
        Top& t = it->second;
        t.last_damage = now;
        ++t.damage_events;
        Box r{d.area.x, d.area.y, d.area.width, d.area.height};
        t.damage_area += r.area();
        // damage_box grows to the bounding box of all damage: for example, {0,0,10,10} with r
        // {20,5,4,4} gives x2 24 and y2 10, so {0,0,24,10}; a zero-area box is replaced outright.
        if (t.damage_box.area() == 0) {
            t.damage_box = r;
        } else {
            int x1 = std::min(t.damage_box.x, r.x), y1 = std::min(t.damage_box.y, r.y);
            int x2 = std::max(t.damage_box.x + t.damage_box.width, r.x + r.width);
            int y2 = std::max(t.damage_box.y + t.damage_box.height, r.y + r.height);
            t.damage_box = {x1, y1, x2 - x1, y2 - y1};
        }
        return;
    }
    switch (e.type) {
    case CreateNotify:
        // Only direct children of the root are tracked as top-level windows.
        if (e.xcreatewindow.parent == root_) track(e.xcreatewindow.window);
        break;
    case MapNotify: {
        auto it = tops_.find(e.xmap.window);
        // A window can report its map both through the root and through its own StructureNotify,
        // so only the first map after an unmap sets mapped_at and reads the pid.
        if (it != tops_.end() && !it->second.mapped) {
            it->second.mapped = true;
            it->second.mapped_at = now;
            it->second.pid = pid_of(e.xmap.window);
        }
        break;
    }
    case UnmapNotify: {
        auto it = tops_.find(e.xunmap.window);
        if (it != tops_.end()) it->second.mapped = false;
        break;
    }
    // Erasing forgets the window's Damage object, which the server frees together with the window.
    case DestroyNotify: tops_.erase(e.xdestroywindow.window); break;
    default: break;
    }
}

void Watcher::pump() {
    // XPending flushes the output and reads any waiting events without blocking, so pump never
    // waits.
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        handle(e);
    }
}

void Watcher::pump_until(Clock::time_point until) {
    for (;;) {
        pump();
        const auto now = Clock::now();
        if (now >= until) return;
        // The time left becomes a timespec: 2,500,000 µs gives 2 s and 500,000,000 ns; ppoll wakes
        // on input or timeout, and the loop then pumps again.
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        timespec ts{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
        ppoll(&p, 1, &ts, nullptr);
    }
}

// Returns once no tracked window has been damaged for `quiet`, or at `limit`; latest starts at the
// call time, so the quiet period counts from the call at the earliest.
void Watcher::settle(std::chrono::milliseconds quiet, Clock::time_point limit) {
    auto latest = Clock::now();
    for (;;) {
        pump();
        for (const auto& [id, t] : tops_) latest = std::max(latest, t.last_damage);
        const auto now = Clock::now();
        if (now - latest >= quiet || now >= limit) return;
        // Waits until the quiet period would end, then checks again in case new damage moved
        // latest forward.
        pump_until(std::min(limit, latest + quiet));
    }
}

Watcher::Top* Watcher::top(::Window id) {
    auto it = tops_.find(id);
    return it == tops_.end() ? nullptr : &it->second;
}

std::vector<::Window> Watcher::mapped_of(long pid) {
    std::vector<const Top*> found;
    for (const auto& [id, t] : tops_)
        if (t.mapped && t.pid == pid) found.push_back(&t);
    // Windows are ordered by map time, earliest first.
    std::sort(found.begin(), found.end(), [](const Top* a, const Top* b) { return a->mapped_at < b->mapped_at; });
    std::vector<::Window> ids;
    for (const Top* t : found) ids.push_back(t->id);
    return ids;
}

::Window Watcher::wait_for_map(long pid, Clock::time_point deadline, const Child* child, int min_side) {
    // Only windows mapped after this call count; earlier maps of the same pid are ignored, and
    // windows smaller than min_side on either side are skipped.
    const auto since = Clock::now();
    while (Clock::now() < deadline) {
        pump();
        for (auto& [id, t] : tops_) {
            if (!t.mapped || t.mapped_at < since || t.pid != pid) continue;
            if (auto g = geometry(id); g && g->width >= min_side && g->height >= min_side) return id;
        }
        if (child && child->exited()) return 0;
        // Geometry is queried by request rather than learned from events, so the loop checks again
        // at most 2 ms apart.
        pump_until(std::min(deadline, Clock::now() + std::chrono::milliseconds(2)));
    }
    return 0;
}

void Watcher::forget_unmapped() {
    pump();
    for (auto it = tops_.begin(); it != tops_.end();) {
        if (it->second.mapped) {
            ++it;
            continue;
        }
        // x_errors is cleared below so that error counts start afresh for the windows that remain.
        if (it->second.damage) XDamageDestroy(dpy_, it->second.damage);  // gone with its window if that went
        it = tops_.erase(it);
    }
    x_errors.clear();
}

std::optional<Box> Watcher::geometry(::Window w) {
    int before = errors_of(w);
    XWindowAttributes a;
    // A failure is detected by the error count changing during the synchronous request, not only
    // by its return value.
    if (!XGetWindowAttributes(dpy_, w, &a) || errors_of(w) != before) return std::nullopt;
    int x = 0, y = 0;
    ::Window child;
    // Translating the origin to the root gives the window's position on the screen.
    XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
    if (errors_of(w) != before) return std::nullopt;
    return Box{x, y, a.width, a.height};
}

std::optional<Image> Watcher::grab(::Window w) {
    int before = errors_of(w);
    XWindowAttributes a;
    // Only viewable windows are read, since XGetImage on an unviewable window raises an error.
    if (!XGetWindowAttributes(dpy_, w, &a) || errors_of(w) != before || a.map_state != IsViewable) return std::nullopt;
    XImage* x = XGetImage(dpy_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!x || errors_of(w) != before) {
        if (x) XDestroyImage(x);
        return std::nullopt;
    }
    Image image;
    image.width = a.width;
    image.height = a.height;
    image.pixels.resize(static_cast<std::size_t>(a.width) * a.height);
    // Masking drops bits outside the colour channels, such as a fourth byte in 32-bit pixels, so
    // the pixels compare equal to to_visual's output.
    const unsigned long mask = red_mask_ | green_mask_ | blue_mask_;
    // When each pixel is a 32-bit least-significant-first word, rows are read as words directly,
    // stepping by bytes_per_line because rows may be padded; otherwise pixels are read one by one
    // with XGetPixel.
    const bool direct = x->bits_per_pixel == 32 && x->byte_order == LSBFirst;
    for (int row = 0; row < a.height; ++row) {
        std::uint32_t* out = &image.pixels[static_cast<std::size_t>(row) * a.width];
        if (direct) {
            const auto* in = reinterpret_cast<const std::uint32_t*>(x->data + static_cast<std::size_t>(row) * x->bytes_per_line);
            for (int col = 0; col < a.width; ++col) out[col] = in[col] & mask;
        } else {
            for (int col = 0; col < a.width; ++col) out[col] = XGetPixel(x, col, row) & mask;
        }
    }
    XDestroyImage(x);
    return image;
}

// A channel of fewer than 8 bits keeps the value's top bits, as clients
// that write such visuals do.
unsigned long Watcher::visual_of(std::uint32_t rgb) const {
    auto channel = [](unsigned value, unsigned long mask) -> unsigned long {
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask), bits = bits_of(mask);
        // For a 5-bit mask 0xF800: shift 11 and bits 5, so 0xFF >> 3 = 31 and 31 << 11 = 0xF800;
        // an 8-bit mask only shifts the value into place.
        unsigned long v = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
        return v << shift;
    };
    return channel((rgb >> 16) & 0xFF, red_mask_) | channel((rgb >> 8) & 0xFF, green_mask_) |
           channel(rgb & 0xFF, blue_mask_);
}

Image Watcher::to_visual(const Image& rgb) const {
    Image v = rgb;
    for (auto& p : v.pixels) p = static_cast<std::uint32_t>(visual_of(p));
    return v;
}

Image Watcher::to_rgb(const Image& visual) const {
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask), bits = bits_of(mask);
        unsigned long v = (pixel & mask) >> shift;
        // Narrow channels are scaled back to 0..255: with 5 bits, 31 gives 255 and 16 gives
        // 16*255/31 = 131.
        return static_cast<std::uint32_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1ul << bits) - 1));
    };
    Image rgb = visual;
    for (auto& p : rgb.pixels) p = channel(p, red_mask_) << 16 | channel(p, green_mask_) << 8 | channel(p, blue_mask_);
    return rgb;
}

std::string Watcher::visual_note() const {
    int r = bits_of(red_mask_), g = bits_of(green_mask_), b = bits_of(blue_mask_);
    char text[160];
    if (r == 8 && g == 8 && b == 8)
        std::snprintf(text, sizeof text, "depth %d, 8 bits a channel: pixels compared exactly", depth_);
    else
        std::snprintf(text, sizeof text, "depth %d, %d/%d/%d bits a channel: reference cut to those bits, then exact",
                      depth_, r, g, b);
    return text;
}

long Watcher::differing(const Image& a, const Image& b) {
    // Images of different sizes count every pixel of the larger one as differing.
    if (a.width != b.width || a.height != b.height) return static_cast<long>(std::max(a.pixels.size(), b.pixels.size()));
    long n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
}

// Through XTest, so the server treats them as a user's input.
void Watcher::move_pointer(int x, int y) { XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime); }

// Presses or releases button 1.
void Watcher::press(bool down) { XTestFakeButtonEvent(dpy_, 1, down ? True : False, CurrentTime); }

// XTest requests stay in Xlib's buffer until flushed.
void Watcher::flush() { XFlush(dpy_); }

Watcher::FrameWait Watcher::wait_for_image(::Window w, const Image& want, Clock::time_point deadline, const Child* child) {
    FrameWait result;
    constexpr auto reread = std::chrono::milliseconds(10);  // in case some drawing escaped Damage
    // seen starts at -1 so that the first pass always reads the window.
    long seen = -1;
    auto last_read = Clock::time_point{};
    while (Clock::now() < deadline) {
        pump();
        Top* t = top(w);
        if (!t) return result;  // destroyed
        // The window is read when new damage has arrived or when 10 ms have passed since the last
        // read.
        if (t->damage_events != seen || Clock::now() - last_read >= reread) {
            const long before = t->damage_events;
            const auto last_damage = t->last_damage;
            auto image = grab(w);
            const auto read_end = Clock::now();
            // Pumping right after the read shows whether damage arrived while the pixels were
            // being fetched.
            pump();
            t = top(w);
            if (!t) return result;
            const long after = t->damage_events;
            seen = after;
            last_read = read_end;
            if (image) {
                if (image->width == want.width && image->height == want.height && image->pixels == want.pixels) {
                    result.ok = true;
                    // If damage had been seen and none arrived during the read, the matching
                    // picture was complete at the last damage event, so that is the frame time;
                    // otherwise the end of the read is used.
                    result.timed_by_damage = before > 0 && after == before;
                    result.at = result.timed_by_damage ? last_damage : read_end;
                    return result;
                }
                // A mismatch records how many pixels were off and keeps the image, for a caller to
                // inspect after a timeout.
                result.differing = differing(*image, want);
                result.last = std::move(image);
            }
            // Damage during the read means the image may be stale, so the window is read again at
            // once.
            if (after != before) continue;
        }
        if (child && child->exited()) return result;
        // Sleeps until the next reread is due, waking early if events arrive.
        pump_until(std::min(deadline, last_read + reread));
    }
    return result;
}

}  // namespace xprobe
