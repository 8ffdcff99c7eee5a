// Which parts of a canvas are one colour: what a host sends to its display
// server as fills rather than as pixels, so a large put (a first frame, above
// all at 200%) carries only the pixels that need carrying.
#pragma once

#include <optional>
#include <vector>

#include "screens/canvas.h"
#include "screens/geometry.h"

namespace screens {

struct Span {
    Rect rect;
    std::optional<Pixel> fill;  // every pixel of rect is this colour; none: put the pixels
    constexpr bool operator==(const Span&) const = default;
};

// The area in bands of tile rows, each band split left to right into runs of
// tiles (tile by tile pixels, cut at the area's edge) that are all of one
// same colour, or all not of one colour. The spans cover the area exactly.
std::vector<Span> spans(const Canvas& canvas, Rect area, int tile = 32);

}  // namespace screens
