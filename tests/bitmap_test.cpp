// The one BMP reader, against small fixtures whose pixels are known: the
// expected values are written out here, not read back through the reader.
#include <gtest/gtest.h>

#include <array>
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

TEST(Bitmap, ReadsRowsStoredBottomUpAndTopDown) {
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        std::vector<std::uint8_t> file = fixture(top_down);
        ASSERT_EQ(file.size(), 78u);
        Picture picture{.source = "fixture", .bmp = file, .width = 3, .height = 2};
        BitmapView view(picture);
        EXPECT_EQ(view.width(), 3);
        EXPECT_EQ(view.height(), 2);
        EXPECT_EQ(view.top_down(), top_down);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(view.at(x, y), seen[y][x]) << x << "," << y;

        // Drawn at (1, 1) into a 5 by 4 canvas, clipped nowhere, nothing else touched.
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

TEST(Bitmap, DrawingIsClippedToTheCanvas) {
    std::vector<std::uint8_t> file = fixture(false);
    Picture picture{.source = "fixture", .bmp = file, .width = 3, .height = 2};
    Canvas canvas(2, 2);
    canvas.fill(canvas.bounds(), rgb(1, 2, 3));
    draw_picture(canvas, picture, -1, 1);
    EXPECT_EQ(canvas.at(0, 0), rgb(1, 2, 3));
    EXPECT_EQ(canvas.at(0, 1), seen[0][1]);
    EXPECT_EQ(canvas.at(1, 1), seen[0][2]);
}

}  // namespace
}  // namespace screens
