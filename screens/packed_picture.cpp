/*
 * Packs a canvas into the PK2X form and unpacks a picture's 2x pixels from it. pack mirrors
 * PackedRows op for op: both keep the same previous pixel and the same 64 recent slots, updated at
 * the same points. unpack_2x feeds PackedRows one row at a time together with the row above. It
 * returns an empty canvas at the first malformed row or on leftover data.
 */
#include "screens/packed_picture.h"

#include <algorithm>
#include <array>

namespace screens {

namespace {
// Same hash as PackedRows::slot: red 0, green 1 and blue 2 give 5 + 14 = 19.
int slot_of(Pixel p) { return (3 * static_cast<int>(p >> 16) + 5 * static_cast<int>(p >> 8 & 0xFF) + 7 * static_cast<int>(p & 0xFF)) % 64; }
// A channel's step from before to now, -128..127, as it wraps modulo 256.
int step_of(Pixel now, Pixel before, int shift) {
    // Adding 128 before masking centres the range. From 0xFA to 0x05: 5 - 250 + 128 = -117, masked
    // to 139, less 128 gives 11, and 250 + 11 wraps to 5.
    return ((static_cast<int>(now >> shift & 0xFF) - static_cast<int>(before >> shift & 0xFF) + 128) & 0xFF) - 128;
}
}  // namespace

// Greedy: the longer run of the previous pixel or of the row above, else the
// shortest op for the one pixel. Runs of the row above may go on into the
// next rows; the diagonal runs are left out.
std::vector<std::uint8_t> pack(const Canvas& canvas) {
    const int w = canvas.width, h = canvas.height;
    std::vector<std::uint8_t> out{'P', 'K', '2', 'X', static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                  static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)};
    const std::size_t total = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const Pixel* px = canvas.pixels.data();
    Pixel previous = 0;
    std::array<Pixel, 64> recent{};
    for (std::size_t i = 0; i < total;) {
        std::size_t same = 0, above = 0;
        while (i + same < total && px[i + same] == previous) ++same;
        while (i + above < total && i + above >= static_cast<std::size_t>(w) && px[i + above] == px[i + above - w]) ++above;
        if (same > 0 || above > 0) {
            const std::size_t count = std::max(same, above);
            const int source = above > same ? 1 : 0;
            if (count < 16) {
                out.push_back(static_cast<std::uint8_t>(source << 4 | (count - 1)));
            } else {
                out.push_back(static_cast<std::uint8_t>(source << 4 | 15));
                for (std::size_t extra = count - 16;; extra >>= 7) {
                    // A count of 200 stores 184 as 0xB8 then 0x01: seven bits per byte, low bits
                    // first, with the high bit marking that more follow.
                    out.push_back(static_cast<std::uint8_t>((extra & 0x7F) | (extra >= 0x80 ? 0x80 : 0)));
                    if (extra < 0x80) break;
                }
            }
            i += count;
            // A run may end in a later row; the decoder likewise takes the run's last pixel as
            // previous.
            previous = px[i - 1];
            continue;
        }
        const Pixel p = px[i++];
        const int dr = step_of(p, previous, 16), dg = step_of(p, previous, 8), db = step_of(p, previous, 0);
        const int k = slot_of(p);
        // A slot hit emits one byte and leaves recent unchanged, as the decoder does for 10kkkkkk
        // ops.
        if (recent[k] == p) {
            out.push_back(static_cast<std::uint8_t>(0x80 | k));
        } else {
            if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
                out.push_back(static_cast<std::uint8_t>(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
            } else if (dg >= -31 && dg <= 31 && dr - dg >= -8 && dr - dg <= 7 && db - dg >= -8 && db - dg <= 7) {
                out.push_back(static_cast<std::uint8_t>(0xC0 | (dg + 31)));
                out.push_back(static_cast<std::uint8_t>((dr - dg + 8) << 4 | (db - dg + 8)));
            } else {
                out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                       static_cast<std::uint8_t>(p)});
            }
            recent[k] = p;
        }
        previous = p;
    }
    return out;
}

bool has_2x(const Picture& picture) { return PackedRows(picture.packed_2x, 2 * picture.width, 2 * picture.height).fits(); }

Canvas unpack_2x(const Picture& picture) {
    PackedRows rows(picture.packed_2x, 2 * picture.width, 2 * picture.height);
    if (!rows.fits()) return {};
    Canvas out(2 * picture.width, 2 * picture.height);
    for (int y = 0; y < out.height; ++y)
        if (!rows.next(&out.at(0, y), y > 0 ? &out.at(0, y - 1) : nullptr)) return {};
    // Rejects data with bytes left over after the last row.
    if (!rows.finished()) return {};
    return out;
}

}  // namespace screens
