#include "screens/bitmap.h"

#include <algorithm>
#include <cstdlib>

#include "screens/packed_picture.h"

namespace screens {

namespace {
std::int32_t read_le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return static_cast<std::int32_t>(v);
}
}  // namespace

BitmapView::BitmapView(const Picture& picture) {
    const std::uint8_t* file = picture.bmp.data();
    width_ = read_le(file + 18, 4);
    std::int32_t h = read_le(file + 22, 4);
    top_down_ = h < 0;  // a negative height means rows are stored top first
    height_ = std::abs(h);
    stride_ = (width_ * 3 + 3) / 4 * 4;
    pixels_ = file + read_le(file + 10, 4);
}

Pixel BitmapView::at(int x, int y) const {
    int row = top_down_ ? y : height_ - 1 - y;
    const std::uint8_t* p = pixels_ + static_cast<std::size_t>(row) * stride_ + x * 3;
    return rgb(p[2], p[1], p[0]);
}

void draw_picture(Canvas& canvas, const Picture& picture, int x, int y) {
    BitmapView view(picture);
    Rect area = Rect{x, y, view.width(), view.height()}.intersect(canvas.drawable());
    for (int row = area.top; row < area.bottom(); ++row)
        for (int col = area.left; col < area.right(); ++col) canvas.at(col, row) = view.at(col - x, row - y);
}

// A picture in its box: pixel for pixel at its own size or at twice it, else
// resampled from the larger one, each box of the target averaging what it
// covers of the source (or repeating it, where the target is larger).
void draw_picture_in(Canvas& c, const Picture& picture, Rect box) {
    if (box.width == picture.width && box.height == picture.height) return draw_picture(c, picture, box.left, box.top);
    Canvas source = has_2x(picture) ? unpack_2x(picture) : Canvas{};
    if (source.pixels.empty()) {
        source = Canvas(picture.width, picture.height);
        draw_picture(source, picture, 0, 0);
    }
    Rect area = box.intersect(c.drawable());
    for (int y = area.top; y < area.bottom(); ++y) {
        long long y0 = static_cast<long long>(y - box.top) * source.height, y1 = y0 + source.height;
        int sy0 = static_cast<int>(y0 / box.height), sy1 = static_cast<int>((y1 + box.height - 1) / box.height);
        for (int x = area.left; x < area.right(); ++x) {
            long long x0 = static_cast<long long>(x - box.left) * source.width, x1 = x0 + source.width;
            int sx0 = static_cast<int>(x0 / box.width), sx1 = static_cast<int>((x1 + box.width - 1) / box.width);
            long r = 0, g = 0, b = 0, n = 0;
            for (int sy = sy0; sy < std::min(sy1, source.height); ++sy)
                for (int sx = sx0; sx < std::min(sx1, source.width); ++sx) {
                    Pixel p = source.at(sx, sy);
                    r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF, ++n;
                }
            if (n) c.at(x, y) = rgb(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
        }
    }
}

}  // namespace screens
