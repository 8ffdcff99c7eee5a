// Unpacks a picture's pixels as the programs carry them: packed at its own
// size (Picture::packed) and at twice it (Picture::packed_2x), drawn from its
// source for display scales above 100%.
//
// The packed form, the same at both sizes: "PK2X", then width and height as
// 16-bit little-endian, then one op per run or pixel, rows top first.
// "Previous" is the pixel before in that order (black before the first);
// channels add modulo 256.
//   00ssnnnn           a run of n+1 pixels (n = 15: 16 plus a LEB128 count that
//                      follows), each a copy of its neighbour s: 0 previous,
//                      1 above, 2 above-left, 3 above-right, inside the picture
//   01rrggbb           previous plus (r-2, g-2, b-2)
//   10kkkkkk           the colour in recent slot k
//   11gggggg rrrrbbbb  previous plus (g-31 + r-8, g-31, g-31 + b-8), g below 63
//   11111111 r g b     the colour itself
// Each pixel of the second, fourth and fifth kind goes into recent slot
// (3r + 5g + 7b) mod 64; the slots start black. tools/make-pictures packs.
//
// The decoder is constexpr so that the build can hold each 100% pack to its
// BMP with the very code the programs run (see unpacks_to in bitmap.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "screens/canvas.h"
#include "screens/model.h"

namespace screens {

// Unpacks one row at a time, top first, into rows the caller owns; a run may
// only look at the row above, so two rows are all a caller has to keep.
class PackedRows {
public:
    constexpr PackedRows(std::span<const std::uint8_t> packed, int width, int height)
        : data_(packed), width_(width), height_(height) {
        fits_ = data_.size() >= header_size && data_[0] == 'P' && data_[1] == 'K' && data_[2] == '2' &&
                data_[3] == 'X' && u16(4) == width && u16(6) == height && width > 0 && height > 0;
        failed_ = !fits_;
    }

    // Whether the header says "PK2X" and exactly the size asked for.
    constexpr bool fits() const { return fits_; }

    // Unpacks the next row into row (width pixels); above is the row unpacked
    // before it (unused for the first). False once the data turns out
    // malformed or every row has been given.
    constexpr bool next(Pixel* row, const Pixel* above) {
        if (failed_ || y_ == height_) return false;
        const bool top = y_ == 0;
        int x = 0;
        while (x < width_) {
            if (run_left_ == 0) {
                if (at_ >= data_.size()) return fail();
                const int op = data_[at_++];
                if (op < 0x40) {
                    if (!start_run(op, x)) return fail();
                } else {
                    if (!single(op)) return fail();
                    row[x++] = previous_;
                    continue;
                }
            }
            const int n = static_cast<int>(std::min<std::size_t>(run_left_, static_cast<std::size_t>(width_ - x)));
            Pixel* out = row + x;
            switch (run_source_) {
            case 0: std::fill(out, out + n, previous_); break;
            case 1:
                if (top) return fail();
                std::copy(above + x, above + x + n, out);
                break;
            case 2:
                if (top || x == 0) return fail();
                std::copy(above + x - 1, above + x - 1 + n, out);
                break;
            default:
                if (top || x + n >= width_) return fail();
                std::copy(above + x + 1, above + x + 1 + n, out);
                break;
            }
            x += n;
            run_left_ -= static_cast<std::size_t>(n);
            previous_ = row[x - 1];
        }
        ++y_;
        return true;
    }

    // Whether every row came out and the data ended exactly after the last.
    constexpr bool finished() const { return !failed_ && y_ == height_ && run_left_ == 0 && at_ == data_.size(); }

private:
    static constexpr std::size_t header_size = 8;

    constexpr int u16(std::size_t at) const { return data_[at] | data_[at + 1] << 8; }
    constexpr bool fail() {
        failed_ = true;
        return false;
    }

    // A run op at column x of the current row: its count, checked against the pixels left.
    constexpr bool start_run(int op, int x) {
        std::size_t count = static_cast<std::size_t>(op & 15) + 1;
        if (count == 16) {
            std::size_t extra = 0;
            for (int shift = 0;; shift += 7) {
                if (at_ >= data_.size() || shift > 21) return false;
                extra |= static_cast<std::size_t>(data_[at_] & 0x7F) << shift;
                if (data_[at_++] < 0x80) break;
            }
            count += extra;
        }
        const std::size_t left = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_ - y_) -
                                 static_cast<std::size_t>(x);
        if (count > left) return false;
        run_left_ = count;
        run_source_ = op >> 4;
        return true;
    }

    // A one-pixel op: sets previous_ to the pixel it gives.
    constexpr bool single(int op) {
        Pixel p = 0;
        if (op < 0x80) {
            p = step(previous_, (op >> 4 & 3) - 2, (op >> 2 & 3) - 2, (op & 3) - 2);
        } else if (op < 0xC0) {
            p = recent_[op & 63];
        } else if (op < 0xFF) {
            if (at_ >= data_.size()) return false;
            const int dg = (op & 63) - 31, d = data_[at_++];
            p = step(previous_, dg + (d >> 4) - 8, dg, dg + (d & 15) - 8);
        } else {
            if (data_.size() - at_ < 3) return false;
            p = rgb(data_[at_], data_[at_ + 1], data_[at_ + 2]);
            at_ += 3;
        }
        if (op < 0x80 || op >= 0xC0) recent_[slot(p)] = p;
        previous_ = p;
        return true;
    }

    // Adds per channel, each wrapping modulo 256.
    static constexpr Pixel step(Pixel p, int dr, int dg, int db) {
        return rgb((static_cast<int>(p >> 16) + dr) & 0xFF, (static_cast<int>(p >> 8 & 0xFF) + dg) & 0xFF,
                   (static_cast<int>(p & 0xFF) + db) & 0xFF);
    }
    static constexpr int slot(Pixel p) {
        return (3 * static_cast<int>(p >> 16) + 5 * static_cast<int>(p >> 8 & 0xFF) + 7 * static_cast<int>(p & 0xFF)) %
               64;
    }

    std::span<const std::uint8_t> data_;
    int width_, height_;
    bool fits_ = false, failed_ = false;
    std::size_t at_ = header_size;
    int y_ = 0;
    std::size_t run_left_ = 0;
    int run_source_ = 0;
    Pixel previous_ = 0;
    std::array<Pixel, 64> recent_{};
};

// Packs a canvas's pixels in the form above, as PackedRows unpacks them: for
// what the build draws ahead of time (start_frame.h).
std::vector<std::uint8_t> pack(const Canvas& canvas);

// Whether the picture has packed 2x pixels whose header says exactly twice its size.
bool has_2x(const Picture& picture);

// The 2x pixels, 0x00RRGGBB, rows top first, in a canvas of twice the
// picture's size; an empty canvas (0 by 0) when there are none or they are
// malformed: cut short, too many or too few, or copied from outside the picture.
Canvas unpack_2x(const Picture& picture);

}  // namespace screens
