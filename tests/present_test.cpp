// Presented pixels: background, panels, pictures pixel for pixel, labels over
// panels, text clipped at a label's bottom, default and explicit text colours.
#include <gtest/gtest.h>

#include "assets/menu_bmp.h"
#include "lobby/menu.h"
#include "screens/bitmap.h"
#include "screens/presenter/present.h"

namespace screens {
namespace {

constexpr Pixel blue = to_pixel(light_blue);
constexpr Pixel yellow_pixel = to_pixel(yellow);

class Present : public ::testing::Test {
protected:
    static void SetUpTestSuite() { face_ = Typeface::open_bundled().release(); }
    static void TearDownTestSuite() { delete face_; }

    Canvas draw(const ScreenSpec& declared, const HostColours& colours = {}) {
        ScreenState state(declared);
        Canvas canvas;
        present(state, *face_, canvas, colours);
        return canvas;
    }
    // Pixels in r that differ from p.
    static int differing(const Canvas& c, Rect r, Pixel p) {
        int n = 0;
        for (int y = r.top; y < r.bottom(); ++y)
            for (int x = r.left; x < r.right(); ++x) n += c.at(x, y) != p;
        return n;
    }
    static inline Typeface* face_ = nullptr;
};

TEST_F(Present, MainMenuBackgroundPanelsAndPicture) {
    Canvas c = draw(lobby::form1);
    ASSERT_EQ(c.width, 433);
    ASSERT_EQ(c.height, 329);
    EXPECT_EQ(c.at(2, 2), blue);
    EXPECT_EQ(c.at(432, 328), blue);
    EXPECT_EQ(c.at(190, 200), blue);  // between the left panel and the picture
    // Shape1's border and inside, where nothing lies above it.
    EXPECT_EQ(c.at(8, 48), yellow_pixel);
    EXPECT_EQ(c.at(12, 250), yellow_pixel);
    EXPECT_EQ(c.at(176, 272), yellow_pixel);
    EXPECT_EQ(c.at(177, 272), blue);
    // Shape2, the bottom bar, right of the hint text and below Quit.
    EXPECT_EQ(c.at(420, 318), yellow_pixel);

    BitmapView picture(assets::menu_bmp);
    int mismatches = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) mismatches += c.at(200 + x, 56 + y) != picture.at(x, y);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Present, LabelsDrawTheirTextOverThePanelBeneath) {
    Canvas c = draw(lobby::form1);
    // "Main menu..." on Shape1, down to where the Play game button covers it.
    Rect label1 = pixel_rect(*lobby::form1.find("Label1"));
    label1.height = pixel_rect(*lobby::form1.find("Command2")).top - label1.top;
    int ink = 0, other = 0;
    for (int y = label1.top; y < label1.bottom(); ++y)
        for (int x = label1.left; x < label1.right(); ++x) {
            Pixel p = c.at(x, y);
            int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            ink += p == 0;
            other += !(r == g && b == 0);  // black over yellow blends to (v, v, 0)
        }
    EXPECT_GT(ink, 50);     // solid black glyph pixels
    EXPECT_EQ(other, 0);    // only yellow, black and their blends: nothing drawn behind the text
}

// A screen made for the clipping and colour cases.
constexpr ElementSpec test_elements[] = {
    {.name = "Tall", .kind = ElementKind::label, .left = 150, .top = 150, .width = 1500, .height = 600,
     .text = "one two three four five six seven eight nine ten eleven twelve", .font = size_1575},
    {.name = "Plain", .kind = ElementKind::label, .left = 150, .top = 1500, .width = 3000, .height = 450, .text = "Default", .font = size_1575},
    {.name = "Black", .kind = ElementKind::label, .left = 150, .top = 2100, .width = 3000, .height = 450, .text = "Black", .font = size_1575, .text_colour = black},
    {.name = "Shape", .kind = ElementKind::panel, .left = 0, .top = 0, .width = 3300, .height = 3000},
};
constexpr ScreenSpec test_screen{.name = "Test", .width = 3300, .height = 3000, .elements = test_elements};

TEST_F(Present, NothingOfALabelShowsBelowItsBottom) {
    Canvas c = draw(test_screen);
    Rect tall = pixel_rect(test_elements[0]);  // 100 by 40 pixels: room for one line of many
    EXPECT_GT(differing(c, tall, yellow_pixel), 0);
    EXPECT_EQ(differing(c, {tall.left, tall.bottom(), tall.width, 40}, yellow_pixel), 0);
    EXPECT_EQ(differing(c, {tall.right(), tall.top, 40, tall.height}, yellow_pixel), 0);
}

TEST_F(Present, UnsetColourIsTheHostDefaultAndExplicitBlackStaysBlack) {
    HostColours green_text;
    green_text.text = rgb(0, 128, 0);
    Canvas c = draw(test_screen, green_text);
    auto count = [&](const ElementSpec& e, Pixel p) {
        Rect r = pixel_rect(e);
        int n = 0;
        for (int y = r.top; y < r.bottom(); ++y)
            for (int x = r.left; x < r.right(); ++x) n += c.at(x, y) == p;
        return n;
    };
    EXPECT_GT(count(test_elements[1], green_text.text), 20);
    EXPECT_EQ(count(test_elements[1], 0), 0);
    EXPECT_GT(count(test_elements[2], 0), 20);
    EXPECT_EQ(count(test_elements[2], green_text.text), 0);
}

TEST_F(Present, SetTextChangesOnlyThatLabel) {
    ScreenState state(lobby::form1);
    Canvas before, after;
    present(state, *face_, before);
    ASSERT_TRUE(state.set_text("Des", "About the creators..."));
    EXPECT_FALSE(state.set_text("Command1", "x"));  // buttons keep their captions
    present(state, *face_, after);
    Rect des = pixel_rect(*lobby::form1.find("Des"));
    int changed_inside = 0, changed_outside = 0;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            (des.contains(x, y) ? changed_inside : changed_outside) += before.at(x, y) != after.at(x, y);
    EXPECT_GT(changed_inside, 0);
    EXPECT_EQ(changed_outside, 0);
}

}  // namespace
}  // namespace screens
