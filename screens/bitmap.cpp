#include "screens/bitmap.h"

#include <algorithm>

namespace screens {

namespace {

// Unpacks a width by height picture into the canvas at (x, y), touching only
// its drawable part.
void unpack_at(Canvas& canvas, std::span<const std::uint8_t> packed, int width, int height, int x, int y) {
    PackedRows rows(packed, width, height);
    const Rect box{x, y, width, height};
    const Rect area = box.intersect(canvas.drawable());
    if (!rows.fits() || area.empty()) return;
    if (area == box) {
        // Whole: straight into the canvas, each row under the one it copies from.
        for (int r = 0; r < height; ++r)
            if (!rows.next(&canvas.at(x, y + r), r > 0 ? &canvas.at(x, y + r - 1) : nullptr)) return;
        return;
    }
    // In part: through two rows of its own, and no further down than needed.
    std::vector<Pixel> row(static_cast<std::size_t>(width)), above(row.size());
    for (int r = 0; y + r < area.bottom(); ++r) {
        if (!rows.next(row.data(), above.data())) return;
        if (y + r >= area.top)
            std::copy(row.begin() + (area.left - x), row.begin() + (area.right() - x), &canvas.at(area.left, y + r));
        row.swap(above);
    }
}

}  // namespace

void draw_picture(Canvas& canvas, const Picture& picture, int x, int y) {
    unpack_at(canvas, picture.packed, picture.width, picture.height, x, y);
}

// A picture in its box: pixel for pixel at its own size or at twice it, else
// resampled from the larger one, each box of the target averaging what it
// covers of the source (or repeating it, where the target is larger).
void draw_picture_in(Canvas& c, const Picture& picture, Rect box) {
    if (box.width == picture.width && box.height == picture.height) return draw_picture(c, picture, box.left, box.top);
    const bool has_big = has_2x(picture);
    if (has_big && box.width == 2 * picture.width && box.height == 2 * picture.height)
        return unpack_at(c, picture.packed_2x, box.width, box.height, box.left, box.top);
    Canvas source = has_big ? unpack_2x(picture) : Canvas{};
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
