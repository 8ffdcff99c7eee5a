#include "screens/packed_picture.h"

#include <array>
#include <cstddef>

namespace screens {

namespace {

constexpr std::size_t header_size = 8;

int read_u16(std::span<const std::uint8_t> data, std::size_t at) { return data[at] | data[at + 1] << 8; }

// Adds per channel, each wrapping modulo 256.
Pixel step(Pixel p, int dr, int dg, int db) {
    int r = (static_cast<int>(p >> 16) + dr) & 0xFF;
    int g = (static_cast<int>(p >> 8 & 0xFF) + dg) & 0xFF;
    int b = (static_cast<int>(p & 0xFF) + db) & 0xFF;
    return rgb(r, g, b);
}

int slot(Pixel p) { return (3 * static_cast<int>(p >> 16) + 5 * static_cast<int>(p >> 8 & 0xFF) + 7 * static_cast<int>(p & 0xFF)) % 64; }

}  // namespace

bool has_2x(const Picture& picture) {
    std::span<const std::uint8_t> data = picture.packed_2x;
    return data.size() >= header_size && data[0] == 'P' && data[1] == 'K' && data[2] == '2' && data[3] == 'X' &&
           read_u16(data, 4) == 2 * picture.width && read_u16(data, 6) == 2 * picture.height;
}

Canvas unpack_2x(const Picture& picture) {
    if (!has_2x(picture)) return {};
    std::span<const std::uint8_t> data = picture.packed_2x;
    Canvas out(2 * picture.width, 2 * picture.height);
    const int w = out.width;
    const std::size_t total = out.pixels.size();
    std::array<Pixel, 64> recent{};
    std::size_t at = header_size, i = 0;
    Pixel previous = 0;
    while (i < total) {
        if (at >= data.size()) return {};
        const int op = data[at++];
        if (op < 0x40) {
            std::size_t count = (op & 15) + 1;
            if (count == 16) {
                std::size_t extra = 0;
                for (int shift = 0;; shift += 7) {
                    if (at >= data.size() || shift > 21) return {};
                    extra |= static_cast<std::size_t>(data[at] & 0x7F) << shift;
                    if (data[at++] < 0x80) break;
                }
                count += extra;
            }
            if (count > total - i) return {};
            const int source = op >> 4;
            for (std::size_t end = i + count; i < end; ++i) {
                const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
                if (source == 0) {
                    out.pixels[i] = previous;
                    continue;
                }
                const int sx = x + (source == 2 ? -1 : source == 3 ? 1 : 0);
                if (y == 0 || sx < 0 || sx >= w) return {};
                previous = out.pixels[i] = out.at(sx, y - 1);
            }
            continue;
        }
        Pixel p;
        if (op < 0x80) {
            p = step(previous, (op >> 4 & 3) - 2, (op >> 2 & 3) - 2, (op & 3) - 2);
        } else if (op < 0xC0) {
            p = recent[op & 63];
        } else if (op < 0xFF) {
            if (at >= data.size()) return {};
            const int dg = (op & 63) - 31, d = data[at++];
            p = step(previous, dg + (d >> 4) - 8, dg, dg + (d & 15) - 8);
        } else {
            if (data.size() - at < 3) return {};
            p = rgb(data[at], data[at + 1], data[at + 2]);
            at += 3;
        }
        if (op < 0x80 || op >= 0xC0) recent[slot(p)] = p;
        previous = out.pixels[i++] = p;
    }
    if (at != data.size()) return {};
    return out;
}

}  // namespace screens
