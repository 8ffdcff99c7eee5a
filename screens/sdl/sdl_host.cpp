// The Linux host on SDL2.
//
// What it implements: borderless windows without a taskbar entry, placed
// centred or at their fixed place, drawn by the core presenter into the window
// surface; pointer hover and clicks on buttons; keyboard focus in tab order
// (Tab, Shift+Tab, Enter, Space); redraw when uncovered; close requests; the
// launcher and its failure message box.
//
// What SDL forces: the window surface is software-only with framebuffer
// acceleration off (otherwise X11 goes through OpenGL at a large cost in start
// time and memory), and input arrives per window id, so each event is mapped
// back to its screen here.

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "screens/launch.h"
#include "screens/present.h"
#include "screens/run.h"
#include "screens/sdl/launcher.h"

namespace screens {

namespace {

// ---------------------------------------------------------------- state

struct Window {
    explicit Window(const ScreenSpec& declared) : state(declared) {}
    SDL_Window* handle = nullptr;
    ScreenState state;
    Canvas canvas;
    bool dirty = true;
};

class SdlHost final : public Host {
public:
    SdlHost(const Program& program, const Typeface& face) : program_(program), face_(face) {}

    void attach(FlowRunner& runner) { runner_ = &runner; }

    // ------------------------------------------------------------ host calls

    void ShowScreen(std::string_view screen) override {
        Window* w = find(screen);
        if (!w) w = create(screen);
        if (!w) {
            // Without its window the program cannot go on.
            failed_ = ended_ = true;
            return;
        }
        SDL_ShowWindow(w->handle);
        SDL_RaiseWindow(w->handle);
        w->dirty = true;
    }

    void HideScreen(std::string_view screen) override {
        if (Window* w = find(screen)) {
            w->state.pressed = nullptr;
            SDL_HideWindow(w->handle);
        }
    }

    void SetText(std::string_view screen, std::string_view element, std::string_view text) override {
        Window* w = find(screen);
        if (!w) return;
        // A hover repeats its hint; only a change needs drawing.
        if (w->state.set_text(element, text)) w->dirty = true;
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
        ended_ = true;
        for (auto& w : windows_) SDL_HideWindow(w->handle);
    }

private:
    // ------------------------------------------------------------ helpers

    Window* find(std::string_view screen) {
        for (auto& w : windows_)
            if (w->state.declared().name == screen) return w.get();
        return nullptr;
    }

    Window* by_id(Uint32 id) {
        for (auto& w : windows_)
            if (w->handle && SDL_GetWindowID(w->handle) == id) return w.get();
        return nullptr;
    }

    SDL_Window* active_window() {
        for (auto& w : windows_)
            if (w->handle && (SDL_GetWindowFlags(w->handle) & SDL_WINDOW_SHOWN)) return w->handle;
        return nullptr;
    }

    Window* create(std::string_view screen) {
        const ScreenSpec* declared = program_.find_screen(screen);
        if (!declared) return nullptr;
        auto w = std::make_unique<Window>(*declared);
        Rect size = screen_rect(*declared);
        int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
        if (declared->start_position == StartPosition::fixed) {
            x = pixels(declared->left);
            y = pixels(declared->top);
        }
        std::string title(declared->title);
        w->handle = SDL_CreateWindow(title.c_str(), x, y, size.width, size.height,
                                     SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR);
        if (!w->handle) {
            std::fprintf(stderr, "%.*s: cannot open a window: %s\n", static_cast<int>(program_.name.size()),
                         program_.name.data(), SDL_GetError());
            return nullptr;
        }
        windows_.push_back(std::move(w));
        return windows_.back().get();
    }

    void draw(Window& w) {
        present(w.state, face_, w.canvas);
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

    static const ElementSpec* button_at(const Window& w, int x, int y) {
        for (const ElementSpec& e : w.state.declared().elements)
            if (e.kind == ElementKind::button && pixel_rect(e).contains(x, y)) return &e;
        return nullptr;
    }

    void click(Window& w, const ElementSpec& button) {
        runner_->dispatch(w.state.declared().name, button.name, Event::OnClick);
    }

    // ------------------------------------------------------------ input

    void on_event(const SDL_Event& event) {
        switch (event.type) {
        case SDL_QUIT: runner_->close_requested(); return;
        case SDL_WINDOWEVENT: {
            Window* w = by_id(event.window.windowID);
            if (!w) return;
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) runner_->close_requested();
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                w->dirty = true;
            return;
        }
        case SDL_MOUSEMOTION: {
            Window* w = by_id(event.motion.windowID);
            if (!w) return;
            const ElementSpec* over = button_at(*w, event.motion.x, event.motion.y);
            if (held_ && held_window_ == w) {
                // A held button looks pressed only while the pointer is on it.
                const ElementSpec* look = over == held_ ? held_ : nullptr;
                if (w->state.pressed != look) w->state.pressed = look, w->dirty = true;
            }
            if (over) runner_->dispatch(w->state.declared().name, over->name, Event::OnPointerMove);
            return;
        }
        case SDL_MOUSEBUTTONDOWN: {
            Window* w = by_id(event.button.windowID);
            if (!w || event.button.button != SDL_BUTTON_LEFT) return;
            if (const ElementSpec* b = button_at(*w, event.button.x, event.button.y)) {
                held_ = b;
                held_window_ = w;
                w->state.pressed = b;
                w->state.focus.focus(*b);
                w->dirty = true;
                SDL_CaptureMouse(SDL_TRUE);
            }
            return;
        }
        case SDL_MOUSEBUTTONUP: {
            if (event.button.button != SDL_BUTTON_LEFT || !held_) return;
            Window* w = held_window_;
            const ElementSpec* b = held_;
            held_ = nullptr;
            held_window_ = nullptr;
            SDL_CaptureMouse(SDL_FALSE);
            w->state.pressed = nullptr;
            w->dirty = true;
            if (by_id(event.button.windowID) == w && button_at(*w, event.button.x, event.button.y) == b) click(*w, *b);
            return;
        }
        case SDL_KEYDOWN: {
            Window* w = by_id(event.key.windowID);
            if (!w) return;
            SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_TAB) {
                if (event.key.keysym.mod & KMOD_SHIFT) w->state.focus.previous();
                else w->state.focus.next();
                w->dirty = true;
            } else if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && !event.key.repeat) {
                if (const ElementSpec* b = w->state.focus.pressed_by_keyboard()) click(*w, *b);
            } else if (key == SDLK_SPACE && !event.key.repeat) {
                // Space presses on the way down and clicks on the way up.
                if (const ElementSpec* b = w->state.focus.focused()) w->state.pressed = b, w->dirty = true;
            }
            return;
        }
        case SDL_KEYUP: {
            Window* w = by_id(event.key.windowID);
            if (!w || event.key.keysym.sym != SDLK_SPACE) return;
            const ElementSpec* b = w->state.pressed;
            if (!b || b != w->state.focus.focused() || held_) return;
            w->state.pressed = nullptr;
            w->dirty = true;
            click(*w, *b);
            return;
        }
        default: return;
        }
    }

public:
    // ------------------------------------------------------------ the loop

    int run() {
        while (!ended_) {
            for (auto& w : windows_)
                if (w->dirty && (SDL_GetWindowFlags(w->handle) & SDL_WINDOW_SHOWN)) draw(*w);
            SDL_Event event;
            if (!SDL_WaitEvent(&event)) {
                std::fprintf(stderr, "%.*s: lost the display: %s\n", static_cast<int>(program_.name.size()),
                             program_.name.data(), SDL_GetError());
                return 1;
            }
            do {
                on_event(event);
            } while (!ended_ && SDL_PollEvent(&event));
        }
        return failed_ ? 1 : runner_->exit_status();
    }

private:
    const Program& program_;
    const Typeface& face_;
    FlowRunner* runner_ = nullptr;
    std::vector<std::unique_ptr<Window>> windows_;
    const ElementSpec* held_ = nullptr;  // button under a held pointer press
    Window* held_window_ = nullptr;
    bool ended_ = false;
    bool failed_ = false;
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
        return 1;
    }
    SDL_StopTextInput();
    try {
        std::unique_ptr<Typeface> face = Typeface::open();
        SdlHost host(program, *face);
        FlowRunner runner(program, host);
        host.attach(runner);
        runner.start();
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
