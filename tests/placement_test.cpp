// Where windows open: declared places kept where they fit, and every window
// moved into the work area where it would not, top-left first.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "briefing/briefing.h"
#include "ending/conclusion.h"
#include "lobby/menu.h"
#include "screens/monitors.h"
#include "screens/placement.h"

namespace screens {
namespace {

struct Case {
    const char* what;
    const ScreenSpec* screen;
    Rect work_area;
    Point expected;
    Scale scale = {};
};

TEST(Placement, OnScreensLargeAndSmall) {
    const Case cases[] = {
        // The menu (433x329) is centred on the work area.
        {"menu, 1024x768", &lobby::form1, {0, 0, 1024, 768}, {295, 219}},
        {"menu, 1024x768 above a 40 px taskbar", &lobby::form1, {0, 0, 1024, 728}, {295, 199}},
        {"menu, 640x480", &lobby::form1, {0, 0, 640, 480}, {103, 75}},
        {"menu, 320x240: larger than the screen", &lobby::form1, {0, 0, 320, 240}, {0, 0}},
        {"menu, 320x240 work area below a panel", &lobby::form1, {0, 30, 320, 210}, {0, 30}},
        // A fixed briefing (529x361 at 232,219) keeps its place wherever it fits.
        {"briefing, 1024x768", &briefing::level2_screen, {0, 0, 1024, 768}, {232, 219}},
        {"briefing, 800x600: moved up and left the least", &briefing::level2_screen, {0, 0, 800, 600}, {232, 219}},
        {"briefing, 640x480: moved the least to fit", &briefing::level2_screen, {0, 0, 640, 480}, {111, 119}},
        {"briefing, 320x240: larger than the screen", &briefing::level2_screen, {0, 0, 320, 240}, {0, 0}},
        {"briefing, 1920x1080 with a left panel over its place", &briefing::level2_screen, {300, 0, 1620, 1080}, {300, 219}},
        // The ending (489x305 at 219,183).
        {"ending, 1024x768", &ending::story1, {0, 0, 1024, 768}, {219, 183}},
        {"ending, 640x480", &ending::story1, {0, 0, 640, 480}, {151, 175}},
        {"ending, 480x800: too wide, tall enough", &ending::story1, {0, 0, 480, 800}, {0, 183}},
        // Scaled windows follow the same rules at their scaled size and place.
        {"menu at 150% (650x494), 1024x768", &lobby::form1, {0, 0, 1024, 768}, {187, 137}, Scale{144}},
        {"briefing at 200% (1058x722 at 464,438), 1024x768: wider than the screen", &briefing::level2_screen,
         {0, 0, 1024, 768}, {0, 46}, Scale{192}},
        {"ending at 125% (611x381 at 274,229), 640x480", &ending::story1, {0, 0, 640, 480}, {29, 99}, Scale{120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rect placed = place_screen(*c.screen, c.scale, c.work_area);
        EXPECT_EQ((Point{placed.left, placed.top}), c.expected);
    }
}

// The window's whole rectangle at 125 to 200%, on one monitor and on a
// second one whose work area is not at the origin.
TEST(Placement, AtEveryScaleOnOneMonitorOrTwo) {
    struct Placed {
        const char* what;
        const ScreenSpec* screen;
        Scale scale;
        Rect work_area;
        Rect expected;
    };
    const Placed cases[] = {
        {"menu at 125% (541x411), 1920x1040", &lobby::form1, Scale{120}, {0, 0, 1920, 1040}, {689, 314, 541, 411}},
        {"menu at 175% (758x576), 1920x1040", &lobby::form1, Scale{168}, {0, 0, 1920, 1040}, {581, 232, 758, 576}},
        {"menu at 200% (866x658), 800x600: larger", &lobby::form1, Scale{192}, {0, 0, 800, 600}, {0, 0, 866, 658}},
        {"menu at 150%, 800x600 below a 40 px panel", &lobby::form1, Scale{144}, {0, 40, 800, 560}, {75, 73, 650, 494}},
        {"menu at 150%, a monitor left of the first", &lobby::form1, Scale{144}, {-1280, 0, 1280, 984},
         {-965, 245, 650, 494}},
        {"briefing at 100%, a monitor right of the first", &briefing::level2_screen, Scale{}, {1920, 0, 1280, 1024},
         {1920, 219, 529, 361}},
        {"briefing at 200% (1058x722 at 464,438), a monitor right of the first", &briefing::level2_screen, Scale{192},
         {1920, 0, 1280, 1024}, {1920, 302, 1058, 722}},
        {"briefing at 200%, a monitor below the first", &briefing::level2_screen, Scale{192}, {0, 1080, 1920, 1040},
         {464, 1080, 1058, 722}},
        {"briefing at 150% (794x542 at 348,329), 1920x1040: kept", &briefing::level2_screen, Scale{144},
         {0, 0, 1920, 1040}, {348, 329, 794, 542}},
        {"briefing at 125% (661x451 at 290,274), 800x600", &briefing::level2_screen, Scale{120}, {0, 0, 800, 600},
         {139, 149, 661, 451}},
        {"ending at 175% (856x534 at 383,320), 1366x728", &ending::story1, Scale{168}, {0, 0, 1366, 728},
         {383, 194, 856, 534}},
    };
    for (const Placed& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(place_screen(*c.screen, c.scale, c.work_area), c.expected);
    }
}

// The failure box (420x150 at 100%) centred over the window it is modal
// over, and kept inside the work area.
TEST(Placement, TheBoxOverItsOwner) {
    constexpr ScreenSpec box{.name = "Box", .width = 420 * twips_per_pixel, .height = 150 * twips_per_pixel};
    struct Placed {
        const char* what;
        Scale scale;
        Rect over, work_area;
        Rect expected;
    };
    const Placed cases[] = {
        {"over the briefing, 1024x768", Scale{}, {232, 219, 529, 361}, {0, 0, 1024, 768}, {286, 324, 420, 150}},
        {"at 200%, over the briefing at 200%", Scale{192}, {464, 438, 1058, 722}, {0, 0, 2048, 1536},
         {573, 649, 840, 300}},
        {"over a window at the right edge: moved in", Scale{}, {900, 100, 529, 361}, {0, 0, 1024, 768},
         {604, 205, 420, 150}},
        {"at 150%, on a monitor left of the first", Scale{144}, {-1100, 200, 794, 542}, {-1280, 0, 1280, 984},
         {-1018, 358, 630, 225}},
        {"at 150%, larger than the work area", Scale{144}, {0, 30, 320, 210}, {0, 30, 320, 210}, {0, 30, 630, 225}},
        {"at 125%, over a window partly above the work area", Scale{120}, {100, -50, 661, 451}, {0, 0, 1366, 728},
         {168, 81, 525, 188}},
    };
    for (const Placed& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(place_box(box, c.scale, c.over, c.work_area), c.expected);
    }
}

// Declared places count from the primary monitor's top-left corner, wherever
// it lies on the screen, and stay inside its work area; centred screens are
// centred on that work area.
TEST(Placement, OnAPrimaryMonitorAnywhere) {
    struct Placed {
        const char* what;
        const ScreenSpec* screen;
        Monitor primary;
        Point expected;
        Scale scale = {};
    };
    const Placed cases[] = {
        {"intro2's briefing, primary right of a 1024x768", &briefing::level2_screen,
         {{1024, 0, 1024, 768}, {1024, 0, 1024, 768}}, {1256, 219}},
        {"intro3's briefing (244,207), primary below a 1024x768", &briefing::level3_screen,
         {{0, 768, 1024, 768}, {0, 768, 1024, 768}}, {244, 975}},
        {"the ending, primary right of a 1280x1024", &ending::story1, {{1280, 0, 1920, 1080}, {1280, 0, 1920, 1080}},
         {1499, 183}},
        {"the menu, centred on a primary right of a 1024x768", &lobby::form1,
         {{1024, 0, 1024, 768}, {1024, 0, 1024, 768}}, {1319, 219}},
        {"the menu, primary right, above a 40 px panel", &lobby::form1, {{1024, 0, 1024, 768}, {1024, 0, 1024, 728}},
         {1319, 199}},
        {"intro2's briefing, primary left of the origin", &briefing::level2_screen,
         {{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}}, {-1048, 219}},
        {"intro2's briefing, a 640x480 primary at 1024: moved the least, as at the origin", &briefing::level2_screen,
         {{1024, 0, 640, 480}, {1024, 0, 640, 480}}, {1135, 119}},
        {"intro2's briefing, primary right with a left panel over its place", &briefing::level2_screen,
         {{1024, 0, 1024, 768}, {1324, 0, 724, 768}}, {1324, 219}},
        {"intro2's briefing at 200% (1058x722 at 464,438), primary right of a 1920x1080", &briefing::level2_screen,
         {{1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}}, {2384, 438}, Scale{192}},
    };
    for (const Placed& c : cases) {
        SCOPED_TRACE(c.what);
        Rect placed = place_screen(*c.screen, c.scale, c.primary);
        EXPECT_EQ((Point{placed.left, placed.top}), c.expected);
    }
}

// Windows already shown when the work area changes: moved the least into
// the new area, top-left first where they do not fit, and left alone where
// they still lie inside.
TEST(Placement, ShownWindowsIntoANewArea) {
    struct Moved {
        const char* what;
        Rect placed, work_area;
        Point expected;
    };
    const Moved cases[] = {
        {"the menu centred on 1280x1024, the screen now 800x600", {423, 347, 433, 329}, {0, 0, 800, 600}, {367, 271}},
        {"the briefing centred on 1280x1024, the screen now 800x600", {375, 331, 529, 361}, {0, 0, 800, 600},
         {271, 239}},
        {"the menu centred on 1024x768, still inside 800x600", {295, 219, 433, 329}, {0, 0, 800, 600}, {295, 219}},
        {"the briefing at 200%, larger than 800x600", {464, 438, 1058, 722}, {0, 0, 800, 600}, {0, 0}},
        {"the menu on a monitor at 1024 that went", {1319, 219, 433, 329}, {0, 0, 1024, 768}, {591, 219}},
        {"the menu left of a new primary at 1024", {295, 219, 433, 329}, {1024, 0, 1024, 768}, {1024, 219}},
        {"a panel come at the top over the window", {295, 10, 433, 329}, {0, 30, 1024, 738}, {295, 30}},
        {"the failure box over a briefing, the screen now 640x480", {286, 324, 420, 150}, {0, 0, 640, 480},
         {220, 324}},
    };
    for (const Moved& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(keep_inside(c.placed, c.work_area),
                  (Rect{c.expected.x, c.expected.y, c.placed.width, c.placed.height}));
    }
}

// The hosts' pass over their windows after a change: only those that must
// move are moved, each once, and one whose place the system cannot tell is
// left alone.
TEST(Placement, AHostsWindowsAfterAChange) {
    struct Window {
        std::optional<Rect> at;  // where the system says it lies
        std::vector<Rect> moves;
    };
    const Rect area{0, 30, 800, 570};
    std::vector<Window> windows = {{Rect{100, 100, 433, 329}, {}},   // inside: stays
                                   {Rect{500, 400, 433, 329}, {}},   // off to the bottom right
                                   {std::nullopt, {}},               // not known
                                   {Rect{-20, 0, 1058, 722}, {}}};  // larger than the area
    keep_windows_inside(
        windows, area, [](const Window& w) { return w.at; },
        [](Window& w, Rect to) { w.moves.push_back(to); });
    EXPECT_EQ(windows[0].moves, std::vector<Rect>{});
    EXPECT_EQ(windows[1].moves, (std::vector<Rect>{{367, 271, 433, 329}}));
    EXPECT_EQ(windows[2].moves, std::vector<Rect>{});
    EXPECT_EQ(windows[3].moves, (std::vector<Rect>{{0, 30, 1058, 722}}));
}

}  // namespace
}  // namespace screens
