// Presenting the screens of the five programs:
// - warm, as a redraw does it: the face opened once, the canvas already sized
//   and the glyphs already rendered; and the hover path: a hint text set,
//   then Form1 presented again;
// - cold, as a program's first present does it: a face just opened (its
//   glyph cache empty), a new screen state and a new canvas; and opening the
//   face itself;
// - the put of a presented canvas to the X server, as the Linux host does it:
//   XPutImage of the whole canvas into a pixmap, and the round trip that
//   sees it taken (where there is a display).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "lobby/menu.h"
#include "screens/presenter/present.h"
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

// A program's first present, in the bundled face as start-up draws it;
// opening the face is left out of the time. Not after Typeface::open: its
// look-up forks, and the pages the fork shared fault once each when written
// again, which a program's first present never meets.
void cold_present(benchmark::State& st, const screens::ScreenSpec* screen) {
    for (auto _ : st) {
        std::unique_ptr<screens::Typeface> fresh = screens::Typeface::open_bundled();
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

Display* display = nullptr;  // where there is one

// The Linux host's put: the whole canvas into a pixmap with XPutImage, until
// the server has taken it (a round trip).
void put_to_pixmap(benchmark::State& st, const screens::ScreenSpec* screen) {
    if (!display) {
        st.SkipWithError("no X display");
        return;
    }
    screens::ScreenState state(*screen);
    screens::Canvas canvas;
    screens::present(state, face(), canvas);
    const int number = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, number);
    const auto depth = static_cast<unsigned>(DefaultDepth(display, number));
    if (depth < 24 || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        st.SkipWithError("not a 24-bit TrueColor display");
        return;
    }
    const auto width = static_cast<unsigned>(canvas.width), height = static_cast<unsigned>(canvas.height);
    Pixmap target = XCreatePixmap(display, DefaultRootWindow(display), width, height, depth);
    GC gc = XCreateGC(display, target, 0, nullptr);
    XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(canvas.pixels.data()),
                                 width, height, 32, 0);
    for (auto _ : st) {
        XPutImage(display, target, gc, image, 0, 0, 0, 0, width, height);
        XSync(display, False);
    }
    image->data = nullptr;  // the canvas's
    XDestroyImage(image);
    XFreeGC(display, gc);
    XFreePixmap(display, target);
    st.SetLabel("XPutImage into a pixmap, depth " + std::to_string(depth));
}

}  // namespace

int main(int argc, char** argv) {
    face();  // opened before any timing
    display = XOpenDisplay(nullptr);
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
        benchmark::RegisterBenchmark(("copy/" + name).c_str(), put_to_pixmap, start)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (display) XCloseDisplay(display);
    return 0;
}
