// Presenting the screens of the five programs:
// - warm, as a redraw does it: the face opened once, the canvas already sized
//   and the glyphs already rendered; and the hover path: a hint text set,
//   then Form1 presented again;
// - cold, as a program's first present does it: a face just opened (its
//   glyph cache empty), a new screen state and a new canvas; and opening the
//   face itself;
// - the copy of a presented canvas into a window surface, as the SDL host
//   does it: the canvas wrapped in an SDL_Surface and blitted. Into a real
//   window's surface when there is a display, else into a surface of the
//   format a 24-bit TrueColor X visual gives (XRGB8888).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "lobby/menu.h"
#include "screens/present.h"
#include "tools/all_programs.h"

namespace {

const screens::Typeface& face() {
    static const std::unique_ptr<screens::Typeface> f = screens::Typeface::open_bundled();
    return *f;
}

void present_screen(benchmark::State& st, const screens::ScreenSpec* screen) {
    screens::ScreenState state(*screen);
    screens::Canvas canvas;
    screens::present(state, face(), canvas);  // warm: canvas sized, glyphs cached
    for (auto _ : st) {
        screens::present(state, face(), canvas);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
    st.counters["pixels"] = static_cast<double>(canvas.width) * canvas.height;
}

// Moving between two menu buttons: each pass changes the hint and redraws.
void hover_form1(benchmark::State& st) {
    screens::ScreenState state(lobby::form1);
    screens::Canvas canvas;
    const char* hints[] = {"Play Tovik's Adventure...", "Learn a bit of history..."};
    for (const char* h : hints) {
        state.set_text("Des", h);
        screens::present(state, face(), canvas);
    }
    unsigned n = 0;
    for (auto _ : st) {
        bool found = state.set_text("Des", hints[n++ & 1]);
        benchmark::DoNotOptimize(found);
        screens::present(state, face(), canvas);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
}

// The same, redrawing only the hint line, as the hosts do.
void hover_form1_area(benchmark::State& st) {
    screens::ScreenState state(lobby::form1);
    screens::Canvas canvas;
    screens::present(state, face(), canvas);
    const screens::Rect hint = screens::pixel_rect(*lobby::form1.find("Des"));
    const char* hints[] = {"Play Tovik's Adventure...", "Learn a bit of history..."};
    unsigned n = 0;
    for (auto _ : st) {
        state.set_text("Des", hints[n++ & 1]);
        screens::present_area(state, face(), canvas, hint);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
    }
}

using Seconds = std::chrono::duration<double>;

// A program's first present; opening the face is left out of the time (see open_face).
void cold_present(benchmark::State& st, const screens::ScreenSpec* screen) {
    for (auto _ : st) {
        std::unique_ptr<screens::Typeface> fresh = screens::Typeface::open();
        screens::ScreenState state(*screen);
        screens::Canvas canvas;
        const auto t0 = std::chrono::steady_clock::now();
        screens::present(state, *fresh, canvas);
        benchmark::DoNotOptimize(canvas.pixels.data());
        benchmark::ClobberMemory();
        st.SetIterationTime(Seconds(std::chrono::steady_clock::now() - t0).count());
    }
}

// Finding and opening the face as a program does it at start; the first
// open in a process (fontconfig's own start) is in the first-frame figures.
void open_face(benchmark::State& st) {
    for (auto _ : st) {
        std::unique_ptr<screens::Typeface> fresh = screens::Typeface::open();
        benchmark::DoNotOptimize(fresh.get());
    }
}

// Where the copy goes: a hidden window's own surface where SDL can open one.
struct Target {
    SDL_Window* window = nullptr;
    SDL_Surface* own = nullptr;  // when there is no window
    SDL_Surface* surface = nullptr;
    ~Target() {
        if (own) SDL_FreeSurface(own);
        if (window) SDL_DestroyWindow(window);
    }
};

bool video = false;

void copy_to_window_surface(benchmark::State& st, const screens::ScreenSpec* screen) {
    screens::ScreenState state(*screen);
    screens::Canvas canvas;
    screens::present(state, face(), canvas);
    Target target;
    if (video)
        target.window = SDL_CreateWindow("copy", 0, 0, canvas.width, canvas.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS);
    if (target.window) {
        target.surface = SDL_GetWindowSurface(target.window);
    } else {
        target.own = SDL_CreateRGBSurfaceWithFormat(0, canvas.width, canvas.height, 32, SDL_PIXELFORMAT_RGB888);
        target.surface = target.own;
    }
    if (!target.surface) {
        st.SkipWithError(SDL_GetError());
        return;
    }
    for (auto _ : st) {
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(canvas.pixels.data(), canvas.width, canvas.height, 32,
                                                                 canvas.width * 4, SDL_PIXELFORMAT_RGB888);
        SDL_BlitSurface(source, nullptr, target.surface, nullptr);
        SDL_FreeSurface(source);
        benchmark::DoNotOptimize(target.surface->pixels);
        benchmark::ClobberMemory();
    }
    st.SetLabel(std::string(target.window ? "window surface " : "plain surface ") +
                SDL_GetPixelFormatName(target.surface->format->format));
}

}  // namespace

int main(int argc, char** argv) {
    face();  // opened before any timing
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    for (const screens::Program* program : screens::testing::all_programs())
        for (const screens::ScreenSpec* screen : program->screens) {
            std::string name = std::string(program->name) + "/" + std::string(screen->name);
            benchmark::RegisterBenchmark(name.c_str(), present_screen, screen)->Unit(benchmark::kMicrosecond);
        }
    benchmark::RegisterBenchmark("lobby/Form1/hover", hover_form1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("lobby/Form1/hover-area", hover_form1_area)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("open_face", open_face)->Unit(benchmark::kMicrosecond)->Iterations(20);
    for (const screens::Program* program : screens::testing::all_programs()) {
        const screens::ScreenSpec* start = program->find_screen(program->flow.start_screen);
        std::string name = std::string(program->name) + "/" + std::string(start->name);
        benchmark::RegisterBenchmark(("cold/" + name).c_str(), cold_present, start)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark(("copy/" + name).c_str(), copy_to_window_surface, start)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 0;
}
