// Drawing the compiled-in pictures, and reading the BMP files they come from.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "screens/canvas.h"
#include "screens/model.h"
#include "screens/packed_picture.h"

namespace screens {

// The pixels of a 24-bit uncompressed BMP file (checked as such at build
// time): rows bottom-up (or top-down, with a negative height), each padded to
// four bytes, blue first. The programs carry no BMP; this is what the build
// and the tests hold the packed pictures to.
class BitmapView {
public:
    constexpr explicit BitmapView(std::span<const std::uint8_t> file) : file_(file.data()) {
        width_ = read_le(18);
        const std::int32_t h = read_le(22);
        top_down_ = h < 0;  // a negative height means rows are stored top first
        height_ = top_down_ ? -h : h;
        stride_ = (width_ * 3 + 3) / 4 * 4;
        pixels_ = read_le(10);
    }

    constexpr int width() const { return width_; }
    constexpr int height() const { return height_; }
    constexpr bool top_down() const { return top_down_; }
    constexpr Pixel at(int x, int y) const {  // y = 0 is the top row
        const int row = top_down_ ? y : height_ - 1 - y;
        const std::uint8_t* p = file_ + pixels_ + static_cast<std::size_t>(row) * stride_ + x * 3;
        return rgb(p[2], p[1], p[0]);
    }

private:
    constexpr std::int32_t read_le(int at) const {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | file_[at + i];
        return static_cast<std::int32_t>(v);
    }

    const std::uint8_t* file_;
    int width_ = 0, height_ = 0, stride_ = 0, pixels_ = 0;
    bool top_down_ = false;
};

// Whether packed unpacks to exactly the BMP's pixels: its size, every pixel,
// and nothing after them.
constexpr bool unpacks_to(std::span<const std::uint8_t> packed, const BitmapView& bmp) {
    PackedRows rows(packed, bmp.width(), bmp.height());
    const std::size_t width = static_cast<std::size_t>(bmp.width());
    Pixel* two_rows = new Pixel[2 * width]();  // not a vector: Clang cannot build one in a constant expression
    Pixel *row = two_rows, *above = two_rows + width;
    bool same = true;
    for (int y = 0; same && y < bmp.height(); ++y) {
        same = rows.next(row, above);
        for (int x = 0; same && x < bmp.width(); ++x) same = row[x] == bmp.at(x, y);
        std::swap(row, above);
    }
    delete[] two_rows;
    return same && rows.finished();
}

// Copies the picture into the canvas with its top-left corner at (x, y), unscaled.
void draw_picture(Canvas& canvas, const Picture& picture, int x, int y);

// Draws the picture filling box: pixel for pixel at its own size or at twice
// it, else resampled from its 2x pixels where it has them. Only the canvas's
// drawable part is touched. Every host draws pictures through this.
void draw_picture_in(Canvas& canvas, const Picture& picture, Rect box);

}  // namespace screens
