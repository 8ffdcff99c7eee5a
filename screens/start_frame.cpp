/*
 * Finds a frame drawn by the build for a screen and unpacks its packed rows, either in bands of a
 * few rows or whole into a canvas. Rows come out one at a time, each given the row above it. Bands
 * are reused, so the last row of each band is kept for the first row of the next.
 */
#include "screens/start_frame.h"

#include <algorithm>
#include <vector>

#include "screens/language.h"
#include "screens/packed_picture.h"

namespace screens {

// Weak: a program's build-drawn frames (tools/draw_start_frames.cpp) take its place.
__attribute__((weak)) std::span<const StartFrame> start_frames() { return {}; }

// A frame matches only on screen name, dpi, pixel size at that scale and current language
// together; the first match in the span wins.
const StartFrame* find_start_frame(std::span<const StartFrame> frames, const ScreenSpec& screen, Scale scale) {
    Rect size = screen_rect(screen, scale);
    for (const StartFrame& f : frames)
        if (f.screen == screen.name && f.dpi == scale.dpi && f.width == size.width && f.height == size.height &&
            f.language == current_language())
            return &f;
    return nullptr;
}

bool unpack_in_bands(const StartFrame& frame, int band_rows,
                     const std::function<void(const Canvas& band, int top, int rows)>& take) {
    PackedRows rows(frame.packed, frame.width, frame.height);
    // A zero or negative band size, or packed data that does not fit the frame's size, fails
    // before any band is handed on.
    if (!rows.fits() || band_rows < 1) return false;
    const auto width = static_cast<std::size_t>(frame.width);
    Canvas band(frame.width, std::min(band_rows, frame.height));
    std::vector<Pixel> above(width);  // the last row of the band before
    for (int top = 0; top < frame.height; top += band.height) {
        const int count = std::min(band.height, frame.height - top);
        for (int y = 0; y < count; ++y) {
            // Row 0 of the whole frame has no row above; row 0 of a later band takes the saved
            // last row of the band before.
            const Pixel* previous = y > 0 ? &band.pixels[(y - 1) * width] : top > 0 ? above.data() : nullptr;
            if (!rows.next(&band.pixels[y * width], previous)) return false;
        }
        // Saved before take and before the next band overwrites these pixels.
        std::copy_n(&band.pixels[(count - 1) * width], width, above.begin());
        take(band, top, count);
    }
    // Every row unpacked is not enough: the reader must also report finished afterwards.
    return rows.finished();
}

bool unpack(const StartFrame& frame, Canvas& canvas) {
    if (canvas.width != frame.width || canvas.height != frame.height) return false;
    // One band the height of the frame, so take runs once and its pixels become the canvas's.
    return unpack_in_bands(frame, frame.height, [&](const Canvas& band, int, int) { canvas.pixels = band.pixels; });
}

}  // namespace screens
