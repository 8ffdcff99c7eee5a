// The Linux host, on SDL2 under X11.
//
// What it implements: borderless windows without a taskbar entry, placed by
// the core's rule inside the work area; the core's drawing replayed into a
// canvas and copied to the window surface; pointer, key and window events
// turned into the core's input; the launcher; the core's failure box, modal
// over the briefing; the end, also on SIGTERM, SIGINT and SIGHUP (status
// 128 + the signal) and when the display goes away (status 1).
//
// What the platform cannot give, or forces: Linux has no show mode for a
// program that has not opened a window yet, so a level opens as it chooses.
// X11 is the only driver, whatever the environment asks: borderless windows
// without a taskbar entry at a fixed place are X11's to give. The window
// surface is software-only with framebuffer acceleration off (otherwise X11
// goes through OpenGL at a large cost in start time and memory). Keys are
// read from X11's own events: SDL reports a held key as released when its
// window hides, and the next auto-repeat as a fresh press, so its key events
// cannot tell a held key from a new press. Displays of fewer than 15 bits a
// pixel are refused: the screens' colours cannot be shown there.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "screens/launch.h"
#include "screens/placement.h"
#include "screens/present.h"
#include "screens/run.h"
#include "screens/sdl/launcher.h"
#include "screens/session.h"

namespace screens {

namespace {

// ---------------------------------------------------------------- state

struct Window {
    const ScreenState* screen = nullptr;
    SDL_Window* handle = nullptr;
    ::Window x_window = 0;
    Canvas canvas;
    bool dirty = true;
};

// The program's name for the handlers below, which may run at any moment.
char program_name[64] = "";

class SdlHost final : public Platform {
public:
    SdlHost(const Program& program, const Typeface& face) : program_(program), face_(face) {}

    void attach(Session& session) { session_ = &session; }

    // ------------------------------------------------------------ platform calls

    bool ShowWindow(const ScreenState& screen) override {
        Window* w = find(screen);
        if (!w) {
            Rect size = screen_rect(screen.declared());
            w = create(screen, place_window(screen.declared(), size, work_area()));
        }
        if (!w) return false;
        SDL_ShowWindow(w->handle);
        SDL_RaiseWindow(w->handle);
        w->dirty = true;
        return true;
    }

    void HideWindow(const ScreenState& screen) override {
        if (Window* w = find(screen)) SDL_HideWindow(w->handle);
    }

    void Redraw(const ScreenState& screen, Rect) override {
        if (Window* w = find(screen)) w->dirty = true;
    }

    LaunchResult LaunchProgram(std::string_view command_line, ShowMode) override {
        return launch_from(own_directory(), command_line);
    }

    // The core's box, centred over the screen that launched, until dismissed.
    void ReportLaunchFailure(const LaunchResult& failure) override {
        const ScreenState& box = session_->open_failure_box(
            failure, [&](std::string_view text, const FontSpec& font) { return face_.measure(text, font.pixel_height()); });
        Rect size = screen_rect(box.declared());
        Rect area = work_area();
        Window* over = session_->modal_owner() ? find(*session_->modal_owner()) : nullptr;
        if (over) {
            SDL_GetWindowPosition(over->handle, &area.left, &area.top);
            SDL_GetWindowSize(over->handle, &area.width, &area.height);
        }
        Window* w = create(box, fit_window(centred_in(area, size), size, work_area()));
        if (!w) {
            std::fprintf(stderr, "%s: %s\n", program_name, launch_failure_message(failure).c_str());
            return;
        }
        if (over) SDL_SetWindowModalFor(w->handle, over->handle);
        SDL_ShowWindow(w->handle);
        SDL_RaiseWindow(w->handle);
        pump([&] { return !session_->modal_open(); });
        SDL_HideWindow(w->handle);
    }

    // The windows are only hidden here: the process exits next and the X
    // server destroys them with the connection (see run).
    void EndProgram(int) override {
        for (auto& w : windows_) SDL_HideWindow(w->handle);
    }

private:
    // ------------------------------------------------------------ helpers

    Window* find(const ScreenState& screen) {
        for (auto& w : windows_)
            if (w->screen == &screen) return w.get();
        return nullptr;
    }

    Window* by_id(Uint32 id) {
        for (auto& w : windows_)
            if (SDL_GetWindowID(w->handle) == id) return w.get();
        return nullptr;
    }

    Window* by_x_window(::Window id) {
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

    Window* create(const ScreenState& screen, Point at) {
        const ScreenSpec& declared = screen.declared();
        Rect size = screen_rect(declared);
        std::string title(declared.title);
        SDL_Window* handle = SDL_CreateWindow(title.c_str(), at.x, at.y, size.width, size.height,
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
        display_ = info.info.x11.display;
        windows_.push_back(
            std::make_unique<Window>(Window{.screen = &screen, .handle = handle, .x_window = info.info.x11.window}));
        return windows_.back().get();
    }

    void draw(Window& w) {
        present(*w.screen, face_, w.canvas);
        SDL_Surface* surface = SDL_GetWindowSurface(w.handle);
        if (!surface) return;
        // Copy through SDL so any surface format works; the canvas is XRGB8888.
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(w.canvas.pixels.data(), w.canvas.width,
                                                                 w.canvas.height, 32, w.canvas.width * 4,
                                                                 SDL_PIXELFORMAT_RGB888);
        if (source) {
            SDL_BlitSurface(source, nullptr, surface, nullptr);
            SDL_FreeSurface(source);
        }
        SDL_UpdateWindowSurface(w.handle);
        w.dirty = false;
    }

    static std::string_view name_of(const Window& w) { return w.screen->declared().name; }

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
        Window* w = by_x_window(x.window);
        XKeyEvent copy = x;
        Key key;
        if (!w || !key_of(XLookupKeysym(&copy, 0), key)) return;
        if (x.type == KeyRelease) session_->key_up(name_of(*w), key);
        else session_->key_down(name_of(*w), key, (x.state & ShiftMask) ? Shift::down : Shift::up, Repeat::no);
    }

    // X delivers the release of a key let go while the keyboard moves from
    // a hidden window to the next one to neither: a window gaining the
    // keyboard asks the server which keys are up, and the core forgets those.
    void keys_up_on_focus(const Window& w) {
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
            Window* w = by_id(event.window.windowID);
            if (!w) return;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: s.close_requested(); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: keys_up_on_focus(*w); break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_SIZE_CHANGED: w->dirty = true; break;
            default: break;
            }
            return;
        }
        case SDL_MOUSEMOTION:
            if (Window* w = by_id(event.motion.windowID)) s.pointer_move(name_of(*w), event.motion.x, event.motion.y);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            Window* w = by_id(event.button.windowID);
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
            return;
        }
        default: return;
        }
    }

    // ------------------------------------------------------------ the loop

    // Draws what changed and takes events until done() holds.
    template <class Done>
    void pump(Done done) {
        while (!done()) {
            for (auto& w : windows_)
                if (w->dirty && (SDL_GetWindowFlags(w->handle) & SDL_WINDOW_SHOWN)) draw(*w);
            SDL_Event event;
            if (!SDL_WaitEvent(&event)) {
                std::fprintf(stderr, "%s: lost the display: %s\n", program_name, SDL_GetError());
                _exit(exit_no_display);
            }
            do {
                on_event(event);
            } while (!done() && SDL_PollEvent(&event));
        }
    }

public:
    int run() {
        pump([&] { return session_->ended(); });
        return session_->exit_status();
    }

private:
    const Program& program_;
    const Typeface& face_;
    Session* session_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    Display* display_ = nullptr;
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
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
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
        std::unique_ptr<Typeface> face = Typeface::open();
        SdlHost host(program, *face);
        Session session(program, host);
        host.attach(session);
        session.start();
        // No SDL_Quit after a run: tearing the windows down races SDL's wake-up
        // events, sent on a second X connection to those same windows, and the
        // resulting BadWindow makes Xlib exit with status 1. Exiting closes both
        // connections and the server removes the (already hidden) windows.
        return host.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program_name, error.what());
    }
    SDL_Quit();
    return 1;
}

}  // namespace screens
