// A program's start screen drawn by the build, with the bundled face, in each
// shipped language, at the scales most desktops run at: its first frame then
// waits for neither the face library nor a drawing. The build draws it with the very code the
// programs draw with (tools/draw_start_frames.cpp), so it is the same
// pixels the program would draw.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "screens/canvas.h"
#include "screens/geometry.h"
#include "screens/model.h"

namespace screens {

struct StartFrame {
    std::string_view screen;
    int dpi = 96;
    int width = 0, height = 0;
    std::span<const std::uint8_t> packed;  // screens/packed_picture.h
    std::string_view language = "en";      // whose texts it shows (screens/language.h)
};

// The program's own frames, which the build links into each program; none
// in what links the host without them (tests, tools).
std::span<const StartFrame> start_frames();

// The frame drawn for this screen at this scale in the current language, if
// there is one.
const StartFrame* find_start_frame(std::span<const StartFrame> frames, const ScreenSpec& screen, Scale scale);

// Unpacks the frame band_rows rows at a time, top first, handing each band
// (the frame's width; the last may hold fewer rows) and the row it starts at
// to take: a frame goes to a display without a canvas of its own. False if
// it does not unpack whole; the bands handed until then stand.
bool unpack_in_bands(const StartFrame& frame, int band_rows,
                     const std::function<void(const Canvas& band, int top, int rows)>& take);

// Unpacks the frame into a canvas of its size; false if it does not unpack whole.
bool unpack(const StartFrame& frame, Canvas& canvas);

}  // namespace screens
