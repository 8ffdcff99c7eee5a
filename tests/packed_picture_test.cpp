// The 2x picture decoder, against a small packed fixture whose pixels are
// written out here, against broken variants of it, and over every picture the
// five programs declare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "screens/bitmap.h"
#include "screens/packed_picture.h"
#include "screens/start_frame.h"
#include "tools/all_programs.h"

namespace screens {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 10 by 6 picture, the 2x of a 5 by 3 one, with every kind of op.
const Bytes header = {'P', 'K', '2', 'X', 10, 0, 6, 0};
const Bytes ops = {
    0xFF, 16, 32, 48,  // A, the colour itself
    0x72,              // B: previous plus (1, -2, 0)
    0xC0, 0xF0,        // C: previous plus (-24, -31, -39), wrapping below 0
    0xA0,              // A again, from its recent slot (3*16 + 5*32 + 7*48) % 64 = 32
    0x01,              // 2 more of the previous
    0xFF, 0, 0, 255,   // K
    0x02,              // 3 more of the previous
    0x19,              // row 1: 10 copied from above
    0xFF, 255, 255, 255,  // row 2: W
    0x28,              // 9 copied from above-left
    0x38,              // row 3: 9 copied from above-right
    0xB1,              // W from its recent slot 49
    0x0F, 0x04,        // rows 4 and 5: 16 + 4 more of the previous
};
Bytes fixture() {
    Bytes b = header;
    b.insert(b.end(), ops.begin(), ops.end());
    return b;
}

constexpr Pixel A = rgb(16, 32, 48), B = rgb(17, 30, 48), C = rgb(249, 255, 9), K = rgb(0, 0, 255),
                W = rgb(255, 255, 255);
constexpr Pixel expected_rows[4][10] = {
    {A, B, C, A, A, A, K, K, K, K},
    {A, B, C, A, A, A, K, K, K, K},
    {W, A, B, C, A, A, A, K, K, K},
    {A, B, C, A, A, A, K, K, K, W},
};  // rows 4 and 5: all W

Picture picture_of(const Bytes& packed, int width = 5, int height = 3) {
    return Picture{.source = "fixture", .width = width, .height = height, .packed_2x = packed};
}

TEST(PackedPicture, UnpacksEveryKindOfOp) {
    Bytes packed = fixture();
    Picture picture = picture_of(packed);
    EXPECT_TRUE(has_2x(picture));
    Canvas c = unpack_2x(picture);
    ASSERT_EQ(c.width, 10);
    ASSERT_EQ(c.height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(c.at(x, y), y < 4 ? expected_rows[y][x] : W) << x << "," << y;
}

TEST(PackedPicture, LongRunCountsTakeSeveralBytes) {
    // 40 by 40: one literal, then 1599 = 16 + 1583 copies, 1583 = 0x2F + (0x0C << 7).
    Bytes packed = {'P', 'K', '2', 'X', 40, 0, 40, 0, 0xFF, 1, 2, 3, 0x0F, 0xAF, 0x0C};
    Canvas c = unpack_2x(picture_of(packed, 20, 20));
    ASSERT_EQ(c.pixels.size(), 1600u);
    for (Pixel p : c.pixels) ASSERT_EQ(p, rgb(1, 2, 3));
}

TEST(PackedPicture, RunsGoOnFromTheMiddleOfOneRowIntoTheNext) {
    // 4 by 4: runs from above and from the previous pixel that start inside a
    // row and end in the next, each part copying its own row's neighbours.
    constexpr Pixel A = rgb(1, 0, 0), B = rgb(2, 0, 0), C = rgb(3, 0, 0), D = rgb(4, 0, 0), E = rgb(5, 0, 0),
                    F = rgb(6, 0, 0);
    Bytes packed = {'P', 'K', '2', 'X', 4, 0, 4, 0, 0xFF, 1, 0, 0, 0xFF, 2, 0, 0, 0xFF, 3, 0, 0, 0xFF, 4, 0, 0,
                    0xFF, 5, 0, 0,  // row 1 starts with E
                    0x14,           // 5 from above: the rest of row 1, then two of row 2 from row 1
                    0x30,           // 1 from above-right
                    0xFF, 6, 0, 0,  // F
                    0x03};          // 4 of the previous: all of row 3
    constexpr Pixel expected[4][4] = {{A, B, C, D}, {E, B, C, D}, {E, B, D, F}, {F, F, F, F}};
    Canvas c = unpack_2x(picture_of(packed, 2, 2));
    ASSERT_EQ(c.pixels.size(), 16u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(c.at(x, y), expected[y][x]) << x << "," << y;

    // A start frame of the same pack, unpacked in bands of any height, the
    // runs from above crossing from one band into the next.
    const StartFrame frame{.screen = "Form1", .width = 4, .height = 4, .packed = packed};
    for (int band_rows = 1; band_rows <= 5; ++band_rows) {
        SCOPED_TRACE(band_rows);
        Canvas whole(4, 4);
        int next_top = 0;
        EXPECT_TRUE(unpack_in_bands(frame, band_rows, [&](const Canvas& band, int top, int rows) {
            EXPECT_EQ(top, next_top);
            EXPECT_EQ(rows, std::min(band_rows, 4 - top));
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < 4; ++x) whole.at(x, top + y) = band.at(x, y);
            next_top = top + rows;
        }));
        EXPECT_EQ(next_top, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(whole.at(x, y), expected[y][x]) << x << "," << y;
    }
    const Bytes cut(packed.begin(), packed.end() - 1);  // row 3's run missing
    int bands = 0;
    EXPECT_FALSE(unpack_in_bands({.width = 4, .height = 4, .packed = cut}, 2, [&](const Canvas&, int, int) { ++bands; }));
    EXPECT_EQ(bands, 1);
}

TEST(PackedPicture, RefusesWhatIsMissingOrBroken) {
    auto with_ops = [](Bytes body) {
        Bytes b = header;
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    Bytes good = fixture();
    struct Case {
        const char* what;
        Bytes packed;
        int width = 5, height = 3;
        bool header_fits = true;  // what has_2x should say
    };
    const Case cases[] = {
        {"nothing packed", {}, 5, 3, false},
        {"a header cut short", Bytes(header.begin(), header.begin() + 7), 5, 3, false},
        {"not the magic", [&] { Bytes b = good; b[0] = 'Q'; return b; }(), 5, 3, false},
        {"not twice the picture's width", good, 6, 3, false},
        {"not twice the picture's height", good, 5, 2, false},
        {"too few pixels", Bytes(good.begin(), good.end() - 2)},
        {"a run count cut short", Bytes(good.begin(), good.end() - 1)},
        {"a literal cut short", with_ops({0xFF, 1, 2})},
        {"a step cut short", with_ops({0xC5})},
        {"a run past the last pixel", [&] { Bytes b = good; b.back() = 5; return b; }()},
        {"a byte after the last pixel", [&] { Bytes b = good; b.push_back(0x40); return b; }()},
        {"a run from above in the top row", with_ops({0x10})},
        {"a run from above-left in the first column", with_ops({0xFF, 0, 0, 0, 0x08, 0x20})},
        {"a run from above-left across a row's end", with_ops({0xFF, 0, 0, 0, 0x09, 0x29})},
        {"a run from above-right past the last column", with_ops({0xFF, 0, 0, 0, 0x08, 0x39})},
        {"a run count of more than four bytes", with_ops({0x0F, 0x80, 0x80, 0x80, 0x80, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture = picture_of(c.packed, c.width, c.height);
        EXPECT_EQ(has_2x(picture), c.header_fits);
        Canvas canvas = unpack_2x(picture);
        EXPECT_EQ(canvas.width, 0);
        EXPECT_EQ(canvas.height, 0);
        EXPECT_TRUE(canvas.pixels.empty());
    }
}

// Sum over channels of |a - b|.
int distance(Pixel a, Pixel b) {
    int d = 0;
    for (int shift : {16, 8, 0}) d += std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
    return d;
}

// Fine detail: the sum of channel differences between each pixel and its right and lower neighbours.
template <typename At>
long long detail(int width, int height, At at) {
    long long sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (x + 1 < width) sum += distance(at(x, y), at(x + 1, y));
            if (y + 1 < height) sum += distance(at(x, y), at(x, y + 1));
        }
    return sum;
}

// Every declared picture has 2x pixels, twice its size, that are the same
// picture: averaged down 2x2 they differ from the 1x BMP by at most 1.5 of 255
// per channel on average (rendering at two sizes rounds edges differently; a
// different or shifted picture is off by tens). And they are drawn, not
// enlarged: at least 1% more fine detail than the 1x picture enlarged by
// repeating each pixel 2x2, which an enlarged or smoothed copy cannot have.
TEST(PackedPicture, EveryDeclaredPictureHasItsOwnDetailAtTwiceTheSize) {
    for (const Program* program : testing::all_programs())
        for (const ScreenSpec* screen : program->screens)
            for (const ElementSpec& e : screen->elements) {
                if (!e.picture) continue;
                const Picture& picture = *e.picture;
                SCOPED_TRACE(std::string(picture.source));
                ASSERT_TRUE(has_2x(picture));
                Canvas big = unpack_2x(picture);
                ASSERT_EQ(big.width, 2 * picture.width);
                ASSERT_EQ(big.height, 2 * picture.height);
                Canvas small(picture.width, picture.height);  // the BMP's pixels, as the build checks
                draw_picture(small, picture, 0, 0);

                long long off = 0;
                for (int y = 0; y < picture.height; ++y)
                    for (int x = 0; x < picture.width; ++x) {
                        Pixel four[] = {big.at(2 * x, 2 * y), big.at(2 * x + 1, 2 * y), big.at(2 * x, 2 * y + 1),
                                        big.at(2 * x + 1, 2 * y + 1)};
                        int mean[3];
                        for (int c = 0; c < 3; ++c) {
                            int shift = 16 - 8 * c, sum = 2;
                            for (Pixel p : four) sum += p >> shift & 0xFF;
                            mean[c] = sum / 4;
                        }
                        off += distance(rgb(mean[0], mean[1], mean[2]), small.at(x, y));
                    }
                double mean_off = static_cast<double>(off) / (3.0 * picture.width * picture.height);
                EXPECT_LE(mean_off, 1.5);

                long long drawn = detail(big.width, big.height, [&](int x, int y) { return big.at(x, y); });
                long long enlarged = detail(big.width, big.height, [&](int x, int y) { return small.at(x / 2, y / 2); });
                EXPECT_GE(drawn, enlarged + enlarged / 100) << drawn << " against " << enlarged;
            }
}

}  // namespace
}  // namespace screens

namespace screens {
namespace {

Canvas unpacked(const std::vector<std::uint8_t>& packed, int width, int height) {
    PackedRows rows(packed, width, height);
    Canvas out(width, height);
    for (int y = 0; y < height; ++y)
        if (!rows.next(&out.at(0, y), y > 0 ? &out.at(0, y - 1) : nullptr)) return {};
    return rows.finished() ? out : Canvas{};
}

// The packer's output unpacks to the very pixels it was given: the fixture's
// (every op's case, wrapping steps, runs from the middle of a row into the
// next, repeats of the row above), a noisy canvas (colours held in recent
// slots, long literal stretches) and a long run around one odd pixel. The
// build checks each start frame it packs the same way (draw_start_frames).
TEST(PackedPicture, PacksWhatItUnpacks) {
    Canvas fixture_pixels = unpack_2x(picture_of(fixture()));
    ASSERT_EQ(fixture_pixels.width, 10);
    Canvas noisy(37, 23);
    unsigned seed = 7;
    for (Pixel& p : noisy.pixels) {
        seed = seed * 1103515245u + 12345u;
        p = (seed >> 8) % 5 == 0 ? rgb(200, 10, 10) : static_cast<Pixel>(seed >> 4 & 0xFFFFFF);
    }
    Canvas long_run(300, 40);
    std::fill(long_run.pixels.begin(), long_run.pixels.end(), rgb(181, 237, 255));
    long_run.at(150, 20) = rgb(0, 0, 0);
    for (const Canvas* c : {&fixture_pixels, &noisy, &long_run}) {
        std::vector<std::uint8_t> packed = pack(*c);
        Canvas back = unpacked(packed, c->width, c->height);
        EXPECT_EQ(back.pixels, c->pixels) << c->width << "x" << c->height;
    }
    EXPECT_LT(pack(long_run).size(), 40u);  // two runs around one literal pixel, at most
}

}  // namespace
}  // namespace screens
