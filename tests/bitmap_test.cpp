// The BMP reader and the pictures' drawing at their own size and at twice it,
// against small fixtures whose pixels are known: the expected values are
// written out here, not read back through the code under test.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "screens/bitmap.h"

namespace screens {
namespace {

// A 3 by 2, 24-bit, uncompressed BMP. Rows are padded from 9 to 12 bytes.
// Seen on screen, the top row is red, green, blue and the bottom row white,
// black, grey (128, 128, 128).
std::vector<std::uint8_t> fixture(bool top_down) {
    const std::uint8_t top[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};  // blue, green, red per pixel
    const std::uint8_t bottom[] = {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
    std::vector<std::uint8_t> file = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                      40, 0, 0, 0, 3, 0, 0, 0};                          // size, width 3
    const std::uint8_t height[] = {2, 0, 0, 0};
    const std::uint8_t minus_two[] = {0xFE, 0xFF, 0xFF, 0xFF};
    file.insert(file.end(), top_down ? std::begin(minus_two) : std::begin(height),
                top_down ? std::end(minus_two) : std::end(height));
    const std::uint8_t rest[] = {1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    file.insert(file.end(), std::begin(rest), std::end(rest));
    const std::uint8_t* first = top_down ? top : bottom;
    const std::uint8_t* second = top_down ? bottom : top;
    file.insert(file.end(), first, first + 12);
    file.insert(file.end(), second, second + 12);
    return file;
}

constexpr std::array<std::array<Pixel, 3>, 2> seen = {{
    {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)},
    {rgb(255, 255, 255), rgb(0, 0, 0), rgb(128, 128, 128)},
}};

// The same six pixels packed (screens/packed_picture.h), each given itself.
const std::vector<std::uint8_t> packed = {'P', 'K', '2', 'X', 3, 0, 2, 0,     0xFF, 255, 0, 0,     0xFF, 0, 255, 0,
                                          0xFF, 0, 0, 255, 0xFF, 255, 255, 255, 0xFF, 0, 0, 0, 0xFF, 128, 128, 128};
// And at twice the size, each pixel a 2 by 2 block: a literal and a run of
// the previous one per block, then a run of the row above.
const std::vector<std::uint8_t> packed_2x = {'P', 'K', '2', 'X', 6, 0, 4, 0,    0xFF, 255, 0, 0,     0x00, 0xFF, 0, 255, 0,
                                             0x00, 0xFF, 0, 0, 255, 0x00, 0x15, 0xFF, 255, 255, 255, 0x00, 0xFF, 0, 0, 0,
                                             0x00, 0xFF, 128, 128, 128, 0x00, 0x15};

Picture fixture_picture() { return {.source = "fixture", .packed = packed, .width = 3, .height = 2, .packed_2x = packed_2x}; }

TEST(Bitmap, ReadsRowsStoredBottomUpAndTopDown) {
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        std::vector<std::uint8_t> file = fixture(top_down);
        ASSERT_EQ(file.size(), 78u);
        BitmapView view(file);
        EXPECT_EQ(view.width(), 3);
        EXPECT_EQ(view.height(), 2);
        EXPECT_EQ(view.top_down(), top_down);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(view.at(x, y), seen[y][x]) << x << "," << y;
        EXPECT_TRUE(unpacks_to(packed, view));

        // Drawn at (1, 1) into a 5 by 4 canvas, clipped nowhere, nothing else touched.
        Picture picture = fixture_picture();
        Canvas canvas(5, 4);
        canvas.fill(canvas.bounds(), rgb(1, 2, 3));
        draw_picture(canvas, picture, 1, 1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
                EXPECT_EQ(canvas.at(x, y), inside ? seen[y - 1][x - 1] : rgb(1, 2, 3)) << x << "," << y;
            }
    }
}

// What the build holds each packed picture to: its BMP's size and every pixel, the last one included.
TEST(Bitmap, APackThatIsNotItsBmpIsCaught) {
    std::vector<std::uint8_t> file = fixture(false);
    auto changed = [](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> b = packed;
        b[at] = value;
        return b;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> packed;
    } cases[] = {
        {"the first pixel off by one", changed(9, 254)},
        {"the last pixel off by one", changed(packed.size() - 1, 129)},
        {"its rows upside down", [] {
             std::vector<std::uint8_t> b(packed.begin(), packed.begin() + 8);
             b.insert(b.end(), packed.begin() + 20, packed.end());
             b.insert(b.end(), packed.begin() + 8, packed.begin() + 20);
             return b;
         }()},
        {"a byte after the last pixel", [] { auto b = packed; b.push_back(0x40); return b; }()},
        {"cut short", std::vector<std::uint8_t>(packed.begin(), packed.end() - 4)},
        {"twice the size", packed_2x},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(unpacks_to(c.packed, BitmapView(file)));
    }
}

// The picture's own pixels at its own size and at twice it, straight into the
// canvas or clipped; nothing outside the box or the drawable part touched.
TEST(Bitmap, DrawsItsOwnPixelsAtOneAndTwiceItsSize) {
    const Picture picture = fixture_picture();
    const Pixel untouched = rgb(1, 2, 3);
    const std::optional<Rect> clips[] = {std::nullopt, Rect{2, 2, 4, 4}, Rect{0, 0, 3, 2}};
    for (int times : {1, 2})
        for (const std::optional<Rect>& clip : clips) {
            SCOPED_TRACE(testing::Message() << times << "x, clip " << (clip ? clip->left : -1) << "," << (clip ? clip->top : -1));
            Canvas canvas(9, 7);
            canvas.fill(canvas.bounds(), untouched);
            canvas.clip = clip;
            const Rect box{1, 1, 3 * times, 2 * times};
            draw_picture_in(canvas, picture, box);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x) {
                    bool drawn = box.contains(x, y) && (!clip || clip->contains(x, y));
                    EXPECT_EQ(canvas.at(x, y), drawn ? seen[(y - 1) / times][(x - 1) / times] : untouched) << x << "," << y;
                }
        }
}

TEST(Bitmap, DrawingIsClippedToTheCanvas) {
    Picture picture = fixture_picture();
    Canvas canvas(2, 2);
    canvas.fill(canvas.bounds(), rgb(1, 2, 3));
    draw_picture(canvas, picture, -1, 1);
    EXPECT_EQ(canvas.at(0, 0), rgb(1, 2, 3));
    EXPECT_EQ(canvas.at(0, 1), seen[0][1]);
    EXPECT_EQ(canvas.at(1, 1), seen[0][2]);
}

}  // namespace
}  // namespace screens
