// The Linux host, on SDL2 under X11.
//
// What it implements: borderless windows without a taskbar entry, placed by
// the core's rule inside the work area at the desktop's scale; the core's
// drawing replayed into a canvas (held only while the screen is shown), put
// whole as the window's background when it is mapped, then on the window with
// XPutImage, only what changed or was exposed; pointer, key, window and
// game controller events turned into the core's input; the launcher; the
// core's failure box, modal over the briefing; the end, also on SIGTERM,
// SIGINT and SIGHUP (status 128 + the signal) and when the display goes away
// (status 1).
//
// What the platform cannot give, or forces: Linux has no show mode for a
// program that has not opened a window yet, so a level opens as it chooses.
// X11 is the only driver, whatever the environment asks: borderless windows
// without a taskbar entry at a fixed place are X11's to give. Keys are read
// from X11's own events: SDL reports a held key as released when its window
// hides, and the next auto-repeat as a fresh press, so its key events cannot
// tell a held key from a new press. Displays of fewer than 15 bits a pixel
// are refused: the screens' colours cannot be shown there.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screens/launch.h"
#include "screens/placement.h"
#include "screens/present.h"
#include "screens/run.h"
#include "screens/sdl/launcher.h"
#include "screens/session.h"
#include "screens/x11/identity.h"

namespace screens {

namespace {

// ---------------------------------------------------------------- state

struct ScreenWindow {
    const ScreenState* screen = nullptr;
    SDL_Window* handle = nullptr;
    ::Window x_window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    bool shown = false;          // as the core has it
    bool mapped = false;         // as the server has it: made so before the next wait for events
    Canvas canvas;               // held only while shown
    std::optional<Rect> stale;   // to draw again and put on the window
    bool exposed = false;        // to put on the window again
    // The window held all of its canvas from the request of this serial on:
    // an exposure the server reported before that was already made good.
    unsigned long whole_from = 0;
};

// A game controller as SDL gives it, and what it holds now.
struct Pad {
    SDL_GameController* handle = nullptr;
    SDL_JoystickID id = 0;
    PadState state;
};

constexpr std::pair<SDL_GameControllerButton, PadControl> pad_controls[] = {
    {SDL_CONTROLLER_BUTTON_A, PadControl::a},
    {SDL_CONTROLLER_BUTTON_B, PadControl::b},
    {SDL_CONTROLLER_BUTTON_START, PadControl::start},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadControl::left_shoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadControl::right_shoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadControl::dpad_up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadControl::dpad_down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadControl::dpad_left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadControl::dpad_right},
};

// The scale the player sets with TOVIK_SCALE (1.5 for 150%), if any.
std::optional<Scale> scale_set_by_player() {
    const char* set = std::getenv("TOVIK_SCALE");
    if (!set) return std::nullopt;
    char* end = nullptr;
    double factor = std::strtod(set, &end);
    if (end != set && *end == '\0' && factor >= 0.5 && factor <= 4) return Scale::of(factor);
    return std::nullopt;
}

// The desktop's scale, as X11 programs read it: the Xft.dpi resource (what
// GTK and Qt programs honour), unless the player sets TOVIK_SCALE. The
// resources came with the connection: reading them asks the server nothing.
Scale desktop_scale(Display* display) {
    if (std::optional<Scale> set = scale_set_by_player()) return *set;
    Scale scale;
    const char* resources = display ? XResourceManagerString(display) : nullptr;
    for (std::string_view rest = resources ? resources : ""; !rest.empty();) {
        std::size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.rfind("Xft.dpi:", 0) != 0) continue;
        double dpi = std::strtod(line.c_str() + 8, nullptr);
        if (dpi >= 48 && dpi <= 384) scale.dpi = static_cast<int>(dpi + 0.5);
    }
    return scale;
}

// What wakes the event loop besides the X connection: start-up's second
// thread when the font look-up ends, and SDL events pushed from other
// threads. An eventfd, not inherited by what is launched; without one the
// loop looks every 20 ms instead.
class Wake {
public:
    Wake() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Wake() {
        if (fd_ >= 0) close(fd_);
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;

    int fd() const { return fd_; }
    void signal() const {
        std::uint64_t one = 1;
        if (fd_ >= 0) (void)!write(fd_, &one, sizeof one);
    }
    // Whether it was signalled since the last call.
    bool take() const {
        std::uint64_t count = 0;
        return fd_ >= 0 && read(fd_, &count, sizeof count) == sizeof count && count > 0;
    }

private:
    const int fd_;
};

// The program's name for the handlers below, which may run at any moment.
char program_name[64] = "";

// What start-up prepares on a second thread while SDL starts (neither
// touches SDL, and SDL's start is mostly waiting on the X server): the
// bundled face and the start screen drawn with it, at once; then the host's
// Impact through the system's whole font configuration and, if it is there,
// the start screen drawn again with it. The first frame never waits for that
// look-up: it shows whichever drawing is ready, and the host switches to
// Impact when it comes (see SdlHost::adopt_host_face).
class Preparation {
public:
    struct Drawn {
        std::unique_ptr<Typeface> face;
        Canvas start_screen;
    };

    // wake is signalled when the look-up ends.
    Preparation(const Program& program, Scale scale, const Wake& wake) : program_(program), scale_(scale), wake_(wake) {
        thread_ = std::thread([this] { prepare(); });
    }
    ~Preparation() { thread_.join(); }
    Preparation(const Preparation&) = delete;
    Preparation& operator=(const Preparation&) = delete;

    // The scale the start screen is drawn at.
    Scale scale() const { return scale_; }

    // The bundled face and its drawing, once: waits for them. Throws what
    // making them threw.
    Drawn take_bundled() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return bundled_ready_; });
        if (failure_) std::rethrow_exception(failure_);
        return std::move(bundled_);
    }

    // After the look-up: the host's face and its drawing (no face if the
    // host has no Impact). Nothing while it is still under way.
    std::optional<Drawn> take_host() {
        std::lock_guard lock(mutex_);
        if (!host_ready_) return std::nullopt;
        return std::move(host_);
    }

private:
    void prepare() {
        ScreenState start(*program_.find_screen(program_.flow.start_screen));
        start.scale = scale_;
        Drawn bundled;
        std::exception_ptr failure;
        try {
            bundled.face = Typeface::open_bundled();
            present(start, *bundled.face, bundled.start_screen);
        } catch (...) {
            failure = std::current_exception();
        }
        const std::string bundled_family = failure ? "" : bundled.face->family();
        {
            std::lock_guard lock(mutex_);
            bundled_ = std::move(bundled);
            failure_ = failure;
            bundled_ready_ = true;
        }
        changed_.notify_all();

        // The look-up reads the whole font configuration: it yields to SDL's
        // start and to the X server, which the first frame waits on.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        Drawn host;
        try {
            if (!failure) host.face = Typeface::open();
            if (host.face && host.face->family() != bundled_family) present(start, *host.face, host.start_screen);
            else host.face.reset();  // no Impact: the bundled face again
        } catch (...) {
            host = Drawn{};  // the bundled face stays
        }
        {
            std::lock_guard lock(mutex_);
            host_ = std::move(host);
            host_ready_ = true;
        }
        wake_.signal();
        // The configuration's memory went back to the heap: back to the system too.
        malloc_trim(0);
    }

    const Program& program_;
    const Scale scale_;
    const Wake& wake_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool bundled_ready_ = false, host_ready_ = false;
    Drawn bundled_, host_;
    std::exception_ptr failure_;
    std::thread thread_;
};

class SdlHost final : public Host {
public:
    SdlHost(const Program& program, Preparation& prepared, const PlayerEnvironment& environment, const Wake& wake)
        : program_(program), prepared_(prepared), environment_(environment), wake_(wake) {
        SDL_AddEventWatch(&SdlHost::on_queued, this);
    }

    // The windows themselves are left to the server (see run); their GCs are ours.
    ~SdlHost() override {
        SDL_DelEventWatch(&SdlHost::on_queued, this);
        for (auto& w : windows_)
            if (w->gc) XFreeGC(display_, w->gc);
    }

    void attach(Session& session) { session_ = &session; }

    // ------------------------------------------------------------ platform calls

    bool ShowWindow(const ScreenState& screen) override {
        ScreenWindow* w = find(screen);
        if (!w) {
            // Made at its place and size for the scale expected, which holds
            // unless the desktop's own (read with the first window) differs.
            // The failure box goes over the screen it is modal over.
            const ScreenState* owner = session_->modal_owner();
            ScreenWindow* over = owner ? find(*owner) : nullptr;
            auto place = [&](Scale scale) {
                return over ? place_box(screen.declared(), scale, window_rect(*over), work_area())
                            : place_screen(screen.declared(), scale, work_area());
            };
            Scale expected = display_ ? scale_ : prepared_.scale();
            w = create(screen, place(expected));
            if (!w) return false;
            if (screen.scale != expected) put_at(*w, place(screen.scale));
            if (over) SDL_SetWindowModalFor(w->handle, over->handle);
        }
        w->shown = true;
        raise_ = w;
        // Hidden and shown again before its window went: drawn anew in place.
        if (w->mapped && w->canvas.pixels.empty()) {
            draw_whole(*w);
            w->exposed = true;
        }
        return true;
    }

    // A hidden screen keeps no pixels: it is drawn again when shown. Its
    // window goes once the screen that follows it is up (see map_and_unmap).
    void HideWindow(const ScreenState& screen) override {
        if (ScreenWindow* w = find(screen)) hide(*w);
    }

    void Redraw(const ScreenState& screen, const ElementSpec& element) override {
        Rect area = pixel_rect(element, screen.scale);
        if (ScreenWindow* w = find(screen)) w->stale = w->stale ? w->stale->united(area) : area;
    }

    // The level gets the controllers free: none is held open across the start.
    LaunchResult LaunchProgram(std::string_view command_line, ShowMode) override {
        close_pads();
        LaunchResult result = launch_from(own_directory(), command_line, environment_.get());
        if (!result.started) open_pads();  // for the failure box
        return result;
    }

    // The core's box, modal over the screen that launched (see ShowWindow).
    void ReportLaunchFailure(const LaunchResult& failure) override {
        bool shown = session_->open_failure_box(failure, [&](std::string_view text, const FontSpec&, int pixel_height) {
            return face().measure(text, pixel_height);
        });
        if (!shown) std::fprintf(stderr, "%s: %s\n", program_name, launch_failure_message(failure).c_str());
    }

    // The windows are only hidden here: the process exits next and the X
    // server destroys them with the connection (see run).
    void EndProgram(int) override {
        for (auto& w : windows_) SDL_HideWindow(w->handle);
    }

private:
    // ------------------------------------------------------------ helpers

    ScreenWindow* find(const ScreenState& screen) {
        for (auto& w : windows_)
            if (w->screen == &screen) return w.get();
        return nullptr;
    }

    ScreenWindow* by_id(Uint32 id) {
        for (auto& w : windows_)
            if (SDL_GetWindowID(w->handle) == id) return w.get();
        return nullptr;
    }

    ScreenWindow* by_x_window(::Window id) {
        for (auto& w : windows_)
            if (w->x_window == id) return w.get();
        return nullptr;
    }

    // The screen less panels and docks, where the window manager says so.
    static Rect work_area() {
        SDL_Rect r{};
        if (SDL_GetDisplayUsableBounds(0, &r) != 0 || r.w <= 0 || r.h <= 0) SDL_GetDisplayBounds(0, &r);
        return {r.x, r.y, r.w, r.h};
    }

    // Where a window is now, in screen pixels.
    static Rect window_rect(const ScreenWindow& w) {
        Rect r;
        SDL_GetWindowPosition(w.handle, &r.left, &r.top);
        SDL_GetWindowSize(w.handle, &r.width, &r.height);
        return r;
    }

    // A hidden window for the screen at the given place (and size), which
    // takes the desktop's scale (read with the first window: it needs SDL's
    // connection).
    ScreenWindow* create(const ScreenState& screen, Rect at) {
        const ScreenSpec& declared = screen.declared();
        std::string title(declared.title);
        SDL_Window* handle = SDL_CreateWindow(title.c_str(), at.left, at.top, at.width, at.height,
                                              SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        if (!handle) {
            std::fprintf(stderr, "%s: cannot open a window: %s\n", program_name, SDL_GetError());
            return nullptr;
        }
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(handle, &info) || info.subsystem != SDL_SYSWM_X11) {
            std::fprintf(stderr, "%s: cannot open a window: not an X11 window\n", program_name);
            SDL_DestroyWindow(handle);
            return nullptr;
        }
        set_window_identity(info.info.x11.display, info.info.x11.window, program_name);
        if (!display_) scale_ = desktop_scale(info.info.x11.display);
        display_ = info.info.x11.display;
        session_->set_scale(declared.name, scale_);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, info.info.x11.window, &attributes);
        windows_.push_back(std::make_unique<ScreenWindow>(ScreenWindow{.screen = &screen,
                                                           .handle = handle,
                                                           .x_window = info.info.x11.window,
                                                           .gc = XCreateGC(display_, info.info.x11.window, 0, nullptr),
                                                           .visual = attributes.visual,
                                                           .depth = attributes.depth}));
        return windows_.back().get();
    }

    void hide(ScreenWindow& w) {
        w.shown = false;
        w.canvas = Canvas{};
        w.stale.reset();
        w.exposed = false;
    }

    // The windows as the core has them: the screens shown are mapped first,
    // then the hidden ones unmapped, so one screen follows another without a
    // gap; and a screen's canvas is drawn only once the one it follows has
    // let go of its own.
    void map_and_unmap() {
        for (auto& w : windows_)
            if (w->shown && !w->mapped) map(*w);
        if (raise_) {
            if (raise_->shown) SDL_RaiseWindow(raise_->handle);
            raise_ = nullptr;
        }
        for (auto& w : windows_)
            if (!w->shown && w->mapped) {
                SDL_HideWindow(w->handle);
                w->mapped = false;
            }
    }

    // A window comes up whole: its canvas goes on as the window's background
    // before the window is mapped, so the server paints it as it maps the
    // window and nothing is put after. Once mapped, the background goes:
    // later exposures are the canvas's to make good.
    void map(ScreenWindow& w) {
        draw_whole(w);
        Rect whole = screen_rect(w.screen->declared(), w.screen->scale);
        Pixmap background = XCreatePixmap(display_, w.x_window, static_cast<unsigned>(whole.width),
                                          static_cast<unsigned>(whole.height), static_cast<unsigned>(w.depth));
        put(w, background, whole);
        XSetWindowBackgroundPixmap(display_, w.x_window, background);
        SDL_ShowWindow(w.handle);
        w.mapped = true;
        w.whole_from = NextRequest(display_);
        XSetWindowBackgroundPixmap(display_, w.x_window, None);
        XFreePixmap(display_, background);
    }

    void put_at(ScreenWindow& w, Rect at) {
        SDL_SetWindowSize(w.handle, at.width, at.height);
        SDL_SetWindowPosition(w.handle, at.left, at.top);
    }

    // The face, from start-up's bundled one at its first use; Impact once the
    // look-up has found it.
    const Typeface& face() {
        if (!face_) {
            Preparation::Drawn bundled = prepared_.take_bundled();
            face_ = std::move(bundled.face);
            start_screen_ = std::move(bundled.start_screen);
            host_face_pending_ = true;
            adopt_host_face();
        }
        return *face_;
    }

    // The host's Impact, when the look-up that went on beside the start has
    // found it: the face every screen is drawn with from then on, the shown
    // ones at once.
    void adopt_host_face() {
        if (!host_face_pending_) return;
        std::optional<Preparation::Drawn> host = prepared_.take_host();
        if (!host) return;
        host_face_pending_ = false;
        if (!host->face) return;
        face_ = std::move(host->face);
        if (!start_screen_.pixels.empty()) start_screen_ = std::move(host->start_screen);
        for (auto& w : windows_)
            if (w->mapped) {
                present(*w->screen, *face_, w->canvas);
                w->exposed = true;
            }
    }

    // The whole canvas of a window about to be shown: the start screen as
    // first shown was drawn during start-up.
    void draw_whole(ScreenWindow& w) {
        const Typeface& f = face();
        bool untouched = w.screen->declared().name == program_.flow.start_screen &&
                         w.screen->scale == prepared_.scale() && !start_screen_.pixels.empty();
        if (untouched) w.canvas = std::move(start_screen_);
        else present(*w.screen, f, w.canvas);
        start_screen_ = Canvas{};
        w.stale.reset();
        w.exposed = false;
    }

    // Draws what is stale into the canvas, and puts it on the window.
    void draw(ScreenWindow& w) {
        if (!w.mapped) return;
        Rect whole = screen_rect(w.screen->declared(), w.screen->scale);
        if (w.stale) present_area(*w.screen, face(), w.canvas, *w.stale);
        Rect area = w.exposed ? whole : w.stale.value_or(Rect{});
        w.stale.reset();
        w.exposed = false;
        if (area.empty()) return;
        if (area == whole) w.whole_from = NextRequest(display_);
        put(w, w.x_window, area.intersect(whole));
    }

    // The canvas's pixels to the window or its background, through Xlib:
    // 32-bit TrueColor as they are, any other true-colour visual pixel by
    // pixel.
    void put(ScreenWindow& w, Drawable target, Rect area) {
        const Canvas& c = w.canvas;
        bool direct = w.depth >= 24 && w.visual->red_mask == 0xFF0000 && w.visual->green_mask == 0xFF00 &&
                      w.visual->blue_mask == 0xFF;
        XImage* image = XCreateImage(display_, w.visual, static_cast<unsigned>(w.depth), ZPixmap, 0, nullptr,
                                     static_cast<unsigned>(direct ? c.width : area.width),
                                     static_cast<unsigned>(direct ? c.height : area.height), 32, 0);
        if (!image) return;
        std::vector<char> converted;
        if (direct) {
            image->data = reinterpret_cast<char*>(const_cast<Pixel*>(c.pixels.data()));
            XPutImage(display_, target, w.gc, image, area.left, area.top, area.left, area.top,
                      static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
        } else {
            converted.resize(static_cast<std::size_t>(image->bytes_per_line) * area.height);
            image->data = converted.data();
            auto channel = [](Pixel p, int shift, unsigned long mask) {
                unsigned long v = (p >> shift) & 0xFF, m = mask;
                int low = 0;
                while (m && !(m & 1)) m >>= 1, ++low;
                return ((v * m + 127) / 255) << low;
            };
            for (int y = 0; y < area.height; ++y)
                for (int x = 0; x < area.width; ++x) {
                    Pixel p = c.at(area.left + x, area.top + y);
                    XPutPixel(image, x, y,
                              channel(p, 16, w.visual->red_mask) | channel(p, 8, w.visual->green_mask) |
                                  channel(p, 0, w.visual->blue_mask));
                }
            XPutImage(display_, target, w.gc, image, 0, 0, area.left, area.top,
                      static_cast<unsigned>(area.width), static_cast<unsigned>(area.height));
        }
        image->data = nullptr;  // not Xlib's to free
        XDestroyImage(image);
    }

    static std::string_view name_of(const ScreenWindow& w) { return w.screen->declared().name; }

    // ------------------------------------------------------------ controllers

    // After the first frame: SDL's controller start (its mapping database,
    // the devices) adds nothing to the time before it. Players' own mappings
    // come through SDL_GAMECONTROLLERCONFIG, which SDL reads here.
    void start_pads() {
        pads_started_ = true;
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;  // no controllers: as without them
        open_pads();
    }

    void open_pads() {
        if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) open_pad(i);
    }

    void open_pad(int index) {
        if (!SDL_IsGameController(index)) return;
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        for (const Pad& p : pads_)
            if (p.id == id) return;
        SDL_GameController* handle = SDL_GameControllerOpen(index);
        if (!handle) return;
        // What it holds as it is opened is its connection, for the core.
        PadState state;
        for (auto [button, control] : pad_controls) state.set(control, SDL_GameControllerGetButton(handle, button));
        state.left_x = SDL_GameControllerGetAxis(handle, SDL_CONTROLLER_AXIS_LEFTX);
        state.left_y = SDL_GameControllerGetAxis(handle, SDL_CONTROLLER_AXIS_LEFTY);
        pads_.push_back({.handle = handle, .id = id, .state = state});
        session_->pad_state(id, state, now());
    }

    void close_pads() {
        for (Pad& p : pads_) {
            session_->pad_removed(p.id);
            SDL_GameControllerClose(p.handle);
        }
        pads_.clear();
    }

    Pad* pad(SDL_JoystickID id) {
        for (Pad& p : pads_)
            if (p.id == id) return &p;
        return nullptr;
    }

    static Millis now() { return static_cast<Millis>(SDL_GetTicks64()); }

    // Each change, one event at a time, reported as the pad's whole state.
    void on_pad(const SDL_Event& event) {
        switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: open_pad(event.cdevice.which); return;
        case SDL_CONTROLLERDEVICEREMOVED:
            for (auto it = pads_.begin(); it != pads_.end(); ++it)
                if (it->id == event.cdevice.which) {
                    session_->pad_removed(it->id);
                    SDL_GameControllerClose(it->handle);
                    pads_.erase(it);
                    return;
                }
            return;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Pad* p = pad(event.cbutton.which);
            if (!p) return;
            for (auto [button, control] : pad_controls)
                if (event.cbutton.button == button) {
                    p->state.set(control, event.type == SDL_CONTROLLERBUTTONDOWN);
                    // Not p after: a click may start a level, which lets the pads go.
                    return session_->pad_state(p->id, p->state, now());
                }
            return;
        }
        case SDL_CONTROLLERAXISMOTION: {
            Pad* p = pad(event.caxis.which);
            if (!p) return;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) p->state.left_x = event.caxis.value;
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) p->state.left_y = event.caxis.value;
            else return;
            session_->pad_state(p->id, p->state, now());
            return;
        }
        default: return;
        }
    }

    // ------------------------------------------------------------ input

    // The key an unshifted keysym stands for.
    static bool key_of(KeySym sym, Key& key) {
        switch (sym) {
        case XK_Tab: key = Key::tab; return true;
        case XK_Return: key = Key::enter; return true;
        case XK_KP_Enter: key = Key::keypad_enter; return true;
        case XK_space: key = Key::space; return true;
        case XK_Escape: key = Key::escape; return true;
        default: return false;
        }
    }

    void on_x_key(const XKeyEvent& x) {
        ScreenWindow* w = by_x_window(x.window);
        XKeyEvent copy = x;
        Key key;
        if (!w || !key_of(XLookupKeysym(&copy, 0), key)) return;
        if (x.type == KeyRelease) session_->key_up(name_of(*w), key);
        else session_->key_down(name_of(*w), key, {.shift = (x.state & ShiftMask) != 0}, Repeat::no);
    }

    // An exposure the server reported after the window last held its whole
    // canvas (X's own events, as SDL's do not say when they were made): the
    // one reported as a window is mapped came before it was drawn.
    void on_expose(const XExposeEvent& x) {
        ScreenWindow* w = by_x_window(x.window);
        if (w && w->mapped && x.serial >= w->whole_from) w->exposed = true;
    }

    // X delivers the release of a key let go while the keyboard moves from
    // a hidden window to the next one to neither: a window gaining the
    // keyboard asks the server which keys are up, and the core forgets those.
    void keys_up_on_focus(const ScreenWindow& w) {
        char keys[32];
        XQueryKeymap(display_, keys);
        for (KeySym sym : {XK_Tab, XK_Return, XK_KP_Enter, XK_space, XK_Escape}) {
            KeyCode code = XKeysymToKeycode(display_, sym);
            Key key;
            if (code && !(keys[code / 8] & (1 << (code % 8))) && key_of(sym, key)) session_->key_forgotten(name_of(w), key);
        }
    }

    void on_event(const SDL_Event& event) {
        Session& s = *session_;
        switch (event.type) {
        case SDL_QUIT: s.close_requested(); return;
        case SDL_WINDOWEVENT: {
            ScreenWindow* w = by_id(event.window.windowID);
            if (!w) return;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: s.close_requested(); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                keys_up_on_focus(*w);
                // The box is modal: a click on the screen beneath gives it the keyboard back.
                if (const ScreenState* active = s.active(); active && active != w->screen)
                    if (ScreenWindow* modal = find(*active)) SDL_RaiseWindow(modal->handle);
                break;
            default: break;
            }
            return;
        }
        case SDL_MOUSEMOTION:
            if (ScreenWindow* w = by_id(event.motion.windowID)) s.pointer_move(name_of(*w), event.motion.x, event.motion.y);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            ScreenWindow* w = by_id(event.button.windowID);
            if (!w || event.button.button != SDL_BUTTON_LEFT) return;
            if (event.type == SDL_MOUSEBUTTONDOWN) {
                // Held, the pointer's moves and release still come here when it leaves the window.
                SDL_CaptureMouse(SDL_TRUE);
                s.pointer_down(name_of(*w), event.button.x, event.button.y);
            } else {
                SDL_CaptureMouse(SDL_FALSE);
                s.pointer_up(name_of(*w), event.button.x, event.button.y);
            }
            return;
        }
        case SDL_SYSWMEVENT: {
            const XEvent& x = event.syswm.msg->msg.x11.event;
            if (x.type == KeyPress || x.type == KeyRelease) on_x_key(x.xkey);
            else if (x.type == Expose) on_expose(x.xexpose);
            return;
        }
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION: on_pad(event); return;
        default: return;
        }
    }

    // ------------------------------------------------------------ the loop

    // Draws what changed and takes events until done() holds; a held pad
    // direction's repeat wakes it on time.
    template <class Done>
    void pump(Done done) {
        while (!done()) {
            adopt_host_face();
            map_and_unmap();
            for (auto& w : windows_)
                if (w->stale || w->exposed) draw(*w);
            if (display_) XFlush(display_);
            if (!pads_started_) start_pads();
            // One pump a turn: every SDL_PollEvent would read the connection again.
            SDL_PumpEvents();
            SDL_Event event;
            bool any = false;
            while (!done() && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
                on_event(event);
                any = true;
            }
            if (!any && !done()) wait_for_input();
            session_->tick(now());
        }
    }

    // Sleeps until the X connection has something to read, another thread
    // wakes the loop (see Wake), a pad direction repeats, or SDL has its own
    // to look at: open pads are read every millisecond, as SDL's own wait
    // does, and new ones looked for every 3 s. Not SDL_WaitEvent: each event
    // it takes while waiting wakes it again with a message sent through the
    // server on a second connection, which the server handles before the
    // drawing that answers the event.
    void wait_for_input() {
        if (display_ && XPending(display_)) return;
        const Millis at = now();
        Millis wait = pads_.empty() ? 3000 : 1;
        // A pushed event reaches SDL's queue just after its watch wakes the loop.
        if (at < woken_until_) wait = 1;
        if (wake_.fd() < 0) wait = std::min<Millis>(wait, 20);
        if (std::optional<Millis> next = session_->next_tick()) wait = std::clamp<Millis>(*next - at, 0, wait);
        pollfd fds[2] = {{display_ ? ConnectionNumber(display_) : -1, POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
        poll(fds, 2, static_cast<int>(wait));
        if ((fds[1].revents & POLLIN) && wake_.take()) woken_until_ = now() + 10;
    }

    // SDL's watch on every event queued: one pushed from another thread
    // wakes the loop.
    static int on_queued(void* host, SDL_Event*) {
        auto* self = static_cast<SdlHost*>(host);
        if (std::this_thread::get_id() != self->loop_thread_) self->wake_.signal();
        return 0;
    }

public:
    int run() {
        pump([&] { return session_->ended(); });
        return session_->exit_status();
    }

private:
    const Program& program_;
    Preparation& prepared_;
    std::unique_ptr<Typeface> face_;
    bool host_face_pending_ = false;  // the look-up for the host's face has not ended
    Canvas start_screen_;
    Scale scale_;
    const PlayerEnvironment& environment_;
    const Wake& wake_;
    const std::thread::id loop_thread_ = std::this_thread::get_id();
    Millis woken_until_ = 0;  // the loop looks again soon until then
    Session* session_ = nullptr;
    std::vector<std::unique_ptr<ScreenWindow>> windows_;
    ScreenWindow* raise_ = nullptr;  // the window last shown, raised once mapped
    Display* display_ = nullptr;
    std::vector<Pad> pads_;
    bool pads_started_ = false;
};

// ---------------------------------------------------------------- the process

// Ends at once on a signal, whatever is under way (the failure box included):
// the X server removes the windows with the connection, and nothing else of
// ours outlives the process.
void on_signal(int signal) { _exit(128 + signal); }

// Xlib calls this when the display's connection breaks, then would exit
// with a line of its own.
int on_display_lost(Display*) {
    static constexpr char lost[] = ": lost the display\n";
    ssize_t ignored = write(STDERR_FILENO, program_name, std::strlen(program_name));
    ignored = write(STDERR_FILENO, lost, sizeof lost - 1);
    (void)ignored;
    _exit(exit_no_display);
}

void handle_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

// Fewer than 15 bits a pixel cannot show the screens' colours.
bool display_has_colours() {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return true;  // unknown: let the windows say
    return !SDL_ISPIXELFORMAT_INDEXED(mode.format) && SDL_BITSPERPIXEL(mode.format) >= 15;
}

}  // namespace

int run(const Program& program) {
    std::snprintf(program_name, sizeof program_name, "%.*s", static_cast<int>(program.name.size()), program.name.data());
    handle_signals();
    // One heap for both threads: start-up's second thread would otherwise
    // keep an arena of its own, resident, for the rest of the run.
    mallopt(M_ARENA_MAX, 1);
    // A canvas comes from the system and goes back whole when its screen is
    // hidden: glibc's threshold would otherwise rise with the first one freed,
    // and the later ones would stay in the heap, resident.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Kept before anything is set for us below: a level gets it unchanged.
    const PlayerEnvironment player;
    // No screen takes text: the input method SDL opens need not read the
    // locale's compose table, nor start a session bus where there is none.
    PlayerEnvironment::set_for_us("XCOMPOSEFILE", "/dev/null");
    // Controllers come and go through inotify on /dev/input, without loading
    // udev and all it brings along.
    PlayerEnvironment::set_for_us("SDL_JOYSTICK_DISABLE_UDEV", "1");
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) PlayerEnvironment::set_for_us("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    // Started once the environment is settled: the font look-up reads it.
    // The start screen is drawn at the scale the player set, else at 100%;
    // at another scale it is drawn again.
    Wake wake;
    Preparation prepared(program, scale_set_by_player().value_or(Scale{}), wake);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // X11 only (XWayland on Wayland desktops), over any driver the
    // environment names: anything else shows nothing anyone can see.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: cannot open a display: %s\n", program_name, SDL_GetError());
        return exit_no_display;
    }
    XSetIOErrorHandler(on_display_lost);
    if (!display_has_colours()) {
        std::fprintf(stderr, "%s: the display shows too few colours (fewer than 15 bits a pixel)\n", program_name);
        return exit_no_display;
    }
    SDL_StopTextInput();
    // Keys come from X11's events (see the top of this file), not SDL's.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_EventState(SDL_KEYDOWN, SDL_IGNORE);
    SDL_EventState(SDL_KEYUP, SDL_IGNORE);
    try {
        SdlHost host(program, prepared, player, wake);
        Session session(program, host);
        host.attach(session);
        session.start();
        // No SDL_Quit after a run: exiting closes the connection and the
        // server removes the (already hidden) windows.
        return host.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.what());
    }
    return 1;
}

}  // namespace screens
