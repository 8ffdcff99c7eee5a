// Where windows open: declared places kept where they fit, and every window
// moved into the work area where it would not, top-left first.
#include <gtest/gtest.h>

#include "briefing/briefing.h"
#include "ending/conclusion.h"
#include "lobby/menu.h"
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

}  // namespace
}  // namespace screens
