// Which monitor windows go on, and what of it they may cover, from the
// monitors a system lists and the desktop's one work area.
#include <gtest/gtest.h>

#include <vector>

#include "screens/monitors.h"

namespace screens {
namespace {

// Each case lists the system's monitors, the screen they must lie on and the desktop's work area,
// and expects the monitor and the part of it windows may cover. The marked monitor wins, else the
// first listed; it is clipped to the screen, and the next is taken if it lies wholly off it. The
// work area is the desktop's one cut to that monitor: {0, 30, 2048, 738} against {1024, 0, 1024,
// 768} gives {1024, 30, 1024, 738}.
TEST(Monitors, ThePrimaryAndItsWorkArea) {
    struct Case {
        const char* what;
        std::vector<ListedMonitor> listed;
        // The screen's bounds: a listed monitor counts only for its part inside them, and with
        // none inside, the screen itself is the answer.
        Rect screen;
        // Left empty when the desktop gives no work area; the expected work area is then the whole
        // monitor.
        std::optional<Rect> desktop_work_area;
        // The monitor's bounds first, then the work area on it.
        Monitor expected;
    };
    const Case cases[] = {
        {"none listed: the whole screen", {}, {0, 0, 1024, 768}, std::nullopt, {{0, 0, 1024, 768}, {0, 0, 1024, 768}}},
        {"none listed, a panel at the bottom", {}, {0, 0, 1024, 768}, Rect{0, 0, 1024, 728},
         {{0, 0, 1024, 768}, {0, 0, 1024, 728}}},
        {"one monitor, the whole screen", {{{0, 0, 1280, 1024}, true}}, {0, 0, 1280, 1024}, Rect{0, 0, 1280, 1024},
         {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}},
        {"one screen split in two, neither marked: the first",
         {{{0, 0, 1024, 768}}, {{1024, 0, 1024, 768}}}, {0, 0, 2048, 768}, Rect{0, 0, 2048, 768},
         {{0, 0, 1024, 768}, {0, 0, 1024, 768}}},
        {"the primary right of the other, listed second",
         {{{0, 0, 1024, 768}}, {{1024, 0, 1024, 768}, true}}, {0, 0, 2048, 768}, std::nullopt,
         {{1024, 0, 1024, 768}, {1024, 0, 1024, 768}}},
        {"the primary below the other",
         {{{0, 0, 1024, 768}}, {{0, 768, 1024, 768}, true}}, {0, 0, 1024, 1536}, std::nullopt,
         {{0, 768, 1024, 768}, {0, 768, 1024, 768}}},
        {"a panel across the top of both: the primary less its share",
         {{{0, 0, 1024, 768}}, {{1024, 0, 1024, 768}, true}}, {0, 0, 2048, 768}, Rect{0, 30, 2048, 738},
         {{1024, 0, 1024, 768}, {1024, 30, 1024, 738}}},
        {"a desktop work area off the primary (not yet updated): all of the primary",
         {{{1024, 0, 1024, 768}, true}}, {0, 0, 2048, 768}, Rect{0, 0, 800, 600},
         {{1024, 0, 1024, 768}, {1024, 0, 1024, 768}}},
        {"the primary left off the screen by a mode change: the next",
         {{{1280, 0, 1024, 768}, true}, {{0, 0, 1280, 1024}}}, {0, 0, 1280, 1024}, std::nullopt,
         {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}},
        {"a monitor larger than the screen now: its part on the screen",
         {{{0, 0, 1280, 1024}, true}}, {0, 0, 800, 600}, Rect{0, 0, 800, 600}, {{0, 0, 800, 600}, {0, 0, 800, 600}}},
        {"every monitor off the screen: the whole screen", {{{2048, 0, 1024, 768}, true}}, {0, 0, 800, 600},
         std::nullopt, {{0, 0, 800, 600}, {0, 0, 800, 600}}},
    };
    for (const Case& c : cases) {
        // Failures inside the loop carry this case's description, since every case shares the one
        // expectation below.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(primary_monitor(c.listed, c.screen, c.desktop_work_area), c.expected);
    }
}

}  // namespace
}  // namespace screens
