#include "screens/bitmap.h"

#include <cstdlib>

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

}  // namespace screens
