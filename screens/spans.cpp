/*
 * Splits an area of a canvas into bands one tile high, and each band into runs of neighbouring
 * tiles that share one optional colour, so a host can send fills where it can. colour_of tests one
 * tile at a time. spans clips the area to the canvas first, then walks each band left to right,
 * growing a run while the next tile's result equals the run's.
 */
#include "screens/spans.h"

#include <algorithm>

namespace screens {

namespace {
// The colour of the whole tile, if it has one.
std::optional<Pixel> colour_of(const Canvas& c, Rect tile) {
    // The tile must be non-empty and lie inside the canvas; every pixel is compared to this
    // top-left one.
    const Pixel first = c.at(tile.left, tile.top);
    for (int y = tile.top; y < tile.bottom(); ++y) {
        const Pixel* row = &c.pixels[static_cast<std::size_t>(y) * c.width + tile.left];
        if (!std::all_of(row, row + tile.width, [&](Pixel p) { return p == first; })) return std::nullopt;
    }
    return first;
}
}  // namespace

std::vector<Span> spans(const Canvas& canvas, Rect area, int tile) {
    std::vector<Span> out;
    // Clipping keeps every tile colour_of reads inside the canvas.
    area = area.intersect(canvas.bounds());
    for (int y = area.top; y < area.bottom(); y += tile) {
        const int height = std::min(tile, area.bottom() - y);
        for (int x = area.left; x < area.right();) {
            auto tile_at = [&](int left) { return Rect{left, y, std::min(tile, area.right() - left), height}; };
            const std::optional<Pixel> fill = colour_of(canvas, tile_at(x));
            int end = x + tile_at(x).width;
            while (end < area.right() && colour_of(canvas, tile_at(end)) == fill) end += tile_at(end).width;
            out.push_back({{x, y, end - x, height}, fill});
            x = end;
        }
    }
    return out;
}

}  // namespace screens
