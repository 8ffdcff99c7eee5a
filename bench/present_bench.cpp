// Presenting each screen of the five programs, as a redraw does it: the face
// opened once, the canvas already sized and the glyphs already rendered.
// Also the hover path: a hint text set, then Form1 presented again.
#include <benchmark/benchmark.h>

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

}  // namespace

int main(int argc, char** argv) {
    face();  // opened before any timing
    for (const screens::Program* program : screens::testing::all_programs())
        for (const screens::ScreenSpec* screen : program->screens) {
            std::string name = std::string(program->name) + "/" + std::string(screen->name);
            benchmark::RegisterBenchmark(name.c_str(), present_screen, screen)->Unit(benchmark::kMicrosecond);
        }
    benchmark::RegisterBenchmark("lobby/Form1/hover", hover_form1)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
