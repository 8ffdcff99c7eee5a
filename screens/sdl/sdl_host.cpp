// The Linux host, on SDL2 under X11.
//
// What it implements: borderless windows without a taskbar entry, placed
// centred or at their fixed place; the core's drawing replayed into a canvas
// and copied to the window surface; SDL's pointer, key and window events
// turned into the core's input; the launcher, the failure message box, and
// the end.
//
// What the platform cannot give, or forces: Linux has no show mode for a
// program that has not opened a window yet, so a level opens as it chooses.
// The window surface is software-only with framebuffer acceleration off
// (otherwise X11 goes through OpenGL at a large cost in start time and
// memory). SDL forgets a held key when its window hides and reports the next
// auto-repeat as a fresh press; the core's key rules absorb that.

#include <SDL.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "screens/launch.h"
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
    Canvas canvas;
    bool dirty = true;
};

class SdlHost final : public Platform {
public:
    SdlHost(const Program& program, const Typeface& face) : program_(program), face_(face) {}

    void attach(Session& session) { session_ = &session; }

    // ------------------------------------------------------------ platform calls

    bool ShowWindow(const ScreenState& screen) override {
        Window* w = find(screen);
        if (!w) w = create(screen);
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

    void ReportLaunchFailure(const LaunchResult& failure) override {
        std::string text = launch_failure_message(failure);
        std::string title(program_.name);
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(), active_window()) != 0)
            std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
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

    SDL_Window* active_window() {
        for (auto& w : windows_)
            if (SDL_GetWindowFlags(w->handle) & SDL_WINDOW_SHOWN) return w->handle;
        return nullptr;
    }

    Window* create(const ScreenState& screen) {
        const ScreenSpec& declared = screen.declared();
        Rect size = screen_rect(declared);
        int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
        if (declared.start_position == StartPosition::fixed) {
            x = pixels(declared.left);
            y = pixels(declared.top);
        }
        std::string title(declared.title);
        SDL_Window* handle = SDL_CreateWindow(title.c_str(), x, y, size.width, size.height,
                                              SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        if (!handle) {
            std::fprintf(stderr, "%.*s: cannot open a window: %s\n", static_cast<int>(program_.name.size()),
                         program_.name.data(), SDL_GetError());
            return nullptr;
        }
        windows_.push_back(std::make_unique<Window>(Window{.screen = &screen, .handle = handle}));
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

    static bool key_of(SDL_Keycode code, Key& key) {
        switch (code) {
        case SDLK_TAB: key = Key::tab; return true;
        case SDLK_RETURN: key = Key::enter; return true;
        case SDLK_KP_ENTER: key = Key::keypad_enter; return true;
        case SDLK_SPACE: key = Key::space; return true;
        default: return false;
        }
    }

    void on_event(const SDL_Event& event) {
        Session& s = *session_;
        switch (event.type) {
        case SDL_QUIT: s.close_requested(); return;
        case SDL_WINDOWEVENT: {
            Window* w = by_id(event.window.windowID);
            if (!w) return;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) s.close_requested();
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                w->dirty = true;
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
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            Window* w = by_id(event.key.windowID);
            Key key;
            if (!w || !key_of(event.key.keysym.sym, key)) return;
            if (event.type == SDL_KEYUP) s.key_up(name_of(*w), key);
            else
                s.key_down(name_of(*w), key, (event.key.keysym.mod & KMOD_SHIFT) ? Shift::down : Shift::up,
                           event.key.repeat ? Repeat::yes : Repeat::no);
            return;
        }
        default: return;
        }
    }

public:
    // ------------------------------------------------------------ the loop

    int run() {
        while (!session_->ended()) {
            for (auto& w : windows_)
                if (w->dirty && (SDL_GetWindowFlags(w->handle) & SDL_WINDOW_SHOWN)) draw(*w);
            SDL_Event event;
            if (!SDL_WaitEvent(&event)) {
                std::fprintf(stderr, "%.*s: lost the display: %s\n", static_cast<int>(program_.name.size()),
                             program_.name.data(), SDL_GetError());
                return exit_no_display;
            }
            do {
                on_event(event);
            } while (!session_->ended() && SDL_PollEvent(&event));
        }
        return session_->exit_status();
    }

private:
    const Program& program_;
    const Typeface& face_;
    Session* session_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
};

}  // namespace

int run(const Program& program) {
    std::string name(program.name);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // X11 only (XWayland on Wayland desktops): borderless windows without a
    // taskbar entry at a fixed place are X11's to give, and without it SDL
    // would fall back to an offscreen driver nobody can see.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: cannot open a display: %s\n", name.c_str(), SDL_GetError());
        return exit_no_display;
    }
    SDL_StopTextInput();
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
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    }
    SDL_Quit();
    return 1;
}

}  // namespace screens
