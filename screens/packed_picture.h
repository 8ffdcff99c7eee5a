// Unpacks a picture's 2x pixels (Picture::packed_2x), drawn from its source at
// twice its size for display scales above 100%.
//
// The packed form: "PK2X", then width and height as 16-bit little-endian, then
// one op per run or pixel, rows top first. "Previous" is the pixel before in
// that order (black before the first); channels add modulo 256.
//   00ssnnnn           a run of n+1 pixels (n = 15: 16 plus a LEB128 count that
//                      follows), each a copy of its neighbour s: 0 previous,
//                      1 above, 2 above-left, 3 above-right, inside the picture
//   01rrggbb           previous plus (r-2, g-2, b-2)
//   10kkkkkk           the colour in recent slot k
//   11gggggg rrrrbbbb  previous plus (g-31 + r-8, g-31, g-31 + b-8), g below 63
//   11111111 r g b     the colour itself
// Each pixel of the second, fourth and fifth kind goes into recent slot
// (3r + 5g + 7b) mod 64; the slots start black. tools/make-pictures packs.
#pragma once

#include "screens/canvas.h"
#include "screens/model.h"

namespace screens {

// Whether the picture has packed 2x pixels whose header says exactly twice its size.
bool has_2x(const Picture& picture);

// The 2x pixels, 0x00RRGGBB, rows top first, in a canvas of twice the
// picture's size; an empty canvas (0 by 0) when there are none or they are
// malformed: cut short, too many or too few, or copied from outside the picture.
Canvas unpack_2x(const Picture& picture);

}  // namespace screens
