#include "screens/start_frame.h"

#include "screens/packed_picture.h"

namespace screens {

// Weak: a program's build-drawn frames (tools/draw_start_frames.cpp) take its place.
__attribute__((weak)) std::span<const StartFrame> start_frames() { return {}; }

const StartFrame* find_start_frame(std::span<const StartFrame> frames, const ScreenSpec& screen, Scale scale) {
    Rect size = screen_rect(screen, scale);
    for (const StartFrame& f : frames)
        if (f.screen == screen.name && f.dpi == scale.dpi && f.width == size.width && f.height == size.height) return &f;
    return nullptr;
}

bool unpack(const StartFrame& frame, Canvas& canvas) {
    if (canvas.width != frame.width || canvas.height != frame.height) return false;
    PackedRows rows(frame.packed, frame.width, frame.height);
    for (int y = 0; y < frame.height; ++y)
        if (!rows.next(&canvas.at(0, y), y > 0 ? &canvas.at(0, y - 1) : nullptr)) return false;
    return rows.finished();
}

}  // namespace screens
