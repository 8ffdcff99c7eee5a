/*
 * Checks Typeface from outside: what measure returns, the pixels draw puts on a Canvas inside a
 * clip, how UTF-8 and invalid bytes are read, where fallback faces come from, and that looking up
 * host faces survives a tight memory limit. Most checks draw onto a blank canvas of a known
 * background and either compare the pixels with a second drawing, or compare the bounding box of
 * the ink with the width measure gives. The bundled face is opened once and shared, and each
 * fallback test opens its own face around a Fallbacks recorder that must outlive it.
 */
#include "screens/presenter/font.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace screens {
namespace {

// A function-local static, so the face is opened on first use and then shared by every test; the
// pointer is dereferenced without a check.
const Typeface& bundled() {
    static const auto face = Typeface::open_bundled();
    return *face;
}

// Every blank canvas is filled with this colour, so any pixel that differs from it counts as ink.
constexpr Pixel background = rgb(181, 237, 255);
constexpr std::string_view title = "Tovik's Adventure...";

// The box starts inverted, so the first inked pixel sets all four edges. any() relies on right
// staying -1 when no pixel was inked.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    bool any() const { return right >= 0; }
};

// Scans every pixel and widens the box to each one that is not bg. Edges are inclusive, so a
// single inked pixel at (3, 4) gives left = right = 3 and top = bottom = 4.
Ink ink_of(const Canvas& c, Pixel bg) {
    Ink ink;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (c.at(x, y) != bg) {
                ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

Canvas blank(int w, int h, Pixel bg = background) {
    Canvas c(w, h);
    c.fill(c.bounds(), bg);
    return c;
}

// 00 01 00 00 is the sfnt version tag of a TrueType-outline font. The size check ensures there are
// four bytes to read.
TEST(BundledFace, IsAnUncompressedTrueTypeAntonFace) {
    auto bytes = bundled_face();
    ASSERT_GE(bytes.size(), 12u);
    // GDI takes only a plain sfnt from memory, not WOFF.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("\0\1\0\0", 4));
    EXPECT_EQ(bundled().family(), "Anton");

    // The host's Impact, or the bundled face when there is none.
    auto host = Typeface::open();
    EXPECT_TRUE(host->family() == "Impact" || host->family() == "Anton") << host->family();
}

// An empty string must measure 0 at every size, not a padding or a side bearing.
TEST(Measure, IsZeroForNothingAndGrowsWithTextAndSize) {
    for (int size : {15, 19, 35})
        EXPECT_EQ(bundled().measure("", size), 0) << size;

    struct Case {
        std::string_view shorter, longer;
    };
    // Each longer string starts with the shorter one, so any growth comes from the added
    // characters. "a " checks that a trailing blank has an advance, and "menu..." does the same
    // for periods.
    for (auto [shorter, longer] : {Case{"i", "ii"}, Case{"Play", "Play Tovik"}, Case{"Tovik", "Tovik's Adventure..."},
                                   Case{"a", "a "}, Case{"menu", "menu..."}}) {
        // Smaller size first, so a cache that ignored the size would show.
        for (int size : {15, 19, 21, 35})
            EXPECT_LT(bundled().measure(shorter, size), bundled().measure(longer, size)) << longer << " @" << size;
        // The same text must also be wider at 35 than at 19.
        EXPECT_LT(bundled().measure(longer, 19), bundled().measure(longer, 35)) << longer;
    }
}

// The ink must fit the box from the pen to the pen plus measure, with slack of size/4 for side
// bearings. At size 60 with x = 10, the left edge lies between 9 and 25. The top lies between row
// 0 (60 - 60) and row 24 (60 - 60 * 6 / 10). The bottom is exactly row 59, just above the
// baseline.
TEST(Draw, InksTheBoxAboveTheBaselineThatMeasureGives) {
    const int x = 10, baseline = 60;
    for (int size : {15, 19, 35, 60}) {
        Canvas c = blank(560, 120);
        bundled().draw(c, x, baseline, title, size, rgb(0, 0, 0), c.bounds());
        Ink ink = ink_of(c, background);
        ASSERT_TRUE(ink.any()) << size;
        const int width = bundled().measure(title, size);
        EXPECT_GE(ink.left, x - 1) << size;
        EXPECT_LE(ink.left, x + size / 4) << size;
        EXPECT_LT(ink.right, x + width + 1) << size;
        EXPECT_GT(ink.right, x + width - size / 4) << size;
        // The title has no descenders: its letters stand on the baseline.
        EXPECT_EQ(ink.bottom, baseline - 1) << size;
        // Capitals fill most of the em, and nothing rises above it.
        EXPECT_GE(ink.top, baseline - size) << size;
        EXPECT_LE(ink.top, baseline - size * 6 / 10) << size;
    }
}

// With baseline 50 and size 40, some descender must reach row 50 or lower, but none may reach row
// 63 (50 + 40 / 3).
TEST(Draw, DescendersGoBelowTheBaselineWithinTheEm) {
    const int size = 40, baseline = 50;
    Canvas c = blank(200, 100);
    bundled().draw(c, 5, baseline, "gjpqy", size, rgb(0, 0, 0), c.bounds());
    Ink ink = ink_of(c, background);
    EXPECT_GE(ink.bottom, baseline);
    EXPECT_LT(ink.bottom, baseline + size / 3);
}

// before is the gap from the pen to the first ink. after is the gap from the last ink to the end
// of the advance. The tolerance is 1 + size/50: 1 pixel at 35 and 3 at 100.
TEST(Draw, SymmetricLettersSitCentredInTheirAdvance) {
    const int x = 20;
    for (std::string_view letter : {"H", "O", "I", "o"})
        for (int size : {35, 100}) {
            Canvas c = blank(200, 140);
            bundled().draw(c, x, 120, letter, size, 0, c.bounds());
            Ink ink = ink_of(c, background);
            int before = ink.left - x, after = x + bundled().measure(letter, size) - (ink.right + 1);
            EXPECT_NEAR(before, after, 1 + size / 50) << letter << " @" << size;
        }
}

// The second piece starts at x plus the first piece's measure. Identical pixels mean that measure
// gives exactly where the whole line places the next glyph, with no rounding drift at the join.
TEST(Draw, PiecesPlacedByMeasureMatchTheWholeLine) {
    const int size = 21, x = 7, baseline = 30;
    Canvas whole = blank(300, 40), pieces = blank(300, 40);
    bundled().draw(whole, x, baseline, "Tovik's Adventure...", size, 0, whole.bounds());
    bundled().draw(pieces, x, baseline, "Tovik's", size, 0, pieces.bounds());
    bundled().draw(pieces, x + bundled().measure("Tovik's", size), baseline, " Adventure...", size, 0, pieces.bounds());
    EXPECT_EQ(whole.pixels, pieces.pixels);
}

// The reference is drawn without a clip. Each clipped drawing must match it inside the clip, leave
// the background outside, and put some ink inside. The last drawing uses a clip of width 0 and
// must ink nothing at all.
TEST(Draw, ClipKeepsEveryPixelOutsideAndChangesNothingInside) {
    const int size = 35, x = 10, baseline = 50;
    Canvas reference = blank(320, 80);
    bundled().draw(reference, x, baseline, title, size, 0, reference.bounds());
    // Half the measured width past the pen, so the left and right clips split the title and cut
    // through a glyph.
    const int half = x + bundled().measure(title, size) / 2;

    struct Case {
        const char* what;
        Rect clip;
    };
    for (auto [what, clip] : {
             // Each Rect here is read as x, y, width, height by contains. The top-half clip's
             // height is 50 - 35/3 = 39, which stops above the baseline, so it cuts every capital.
             Case{"left half, through a glyph", {0, 0, half, 80}},
             Case{"right half", {half, 0, 320 - half, 80}},
             Case{"top half, through every glyph", {0, 0, 320, baseline - size / 3}},
             Case{"small box inside the text", {x + 20, baseline - 20, 13, 9}},
             Case{"reaching past the canvas", {-50, 30, 1000, 1000}},
         }) {
        Canvas c = blank(320, 80);
        bundled().draw(c, x, baseline, title, size, 0, clip);
        bool inked_inside = false;
        for (int py = 0; py < c.height; ++py)
            for (int px = 0; px < c.width; ++px) {
                if (clip.contains(px, py)) {
                    ASSERT_EQ(c.at(px, py), reference.at(px, py)) << what << " at " << px << "," << py;
                    inked_inside = inked_inside || c.at(px, py) != background;
                } else {
                    ASSERT_EQ(c.at(px, py), background) << what << " at " << px << "," << py;
                }
            }
        EXPECT_TRUE(inked_inside) << what;
    }

    Canvas c = blank(320, 80);
    bundled().draw(c, x, baseline, title, size, 0, Rect{x, 0, 0, 80});
    EXPECT_FALSE(ink_of(c, background).any()) << "empty clip";
}

TEST(Draw, TextRunningOffTheCanvasIsCutAtItsEdges) {
    // The same line drawn on a larger canvas, 50 px further in, is the truth.
    const int size = 35, x = -20, baseline = 12;
    Canvas big = blank(300, 200);
    bundled().draw(big, x + 50, baseline + 50, title, size, 0, big.bounds());
    Canvas small = blank(120, 40);
    // The clip reaches far past the canvas, so only the canvas edges cut the text, which starts 20
    // px left of the canvas and rises above its top. Each pixel of small must equal the pixel 50
    // px further in on big.
    bundled().draw(small, x, baseline, title, size, 0, Rect{-1000, -1000, 5000, 5000});
    for (int py = 0; py < small.height; ++py)
        for (int px = 0; px < small.width; ++px)
            ASSERT_EQ(small.at(px, py), big.at(px + 50, py + 50)) << px << "," << py;
    EXPECT_TRUE(ink_of(small, background).any());
}

// Each case pairs a background with a colour; some raise a channel and others lower it, so the
// bounds below are checked in both directions.
TEST(Draw, BlendsTowardsTheGivenColour) {
    struct Case {
        Pixel bg, colour;
    };
    for (auto [bg, colour] : {Case{background, rgb(0, 0, 0)}, Case{background, rgb(255, 0, 0)},
                              Case{rgb(255, 255, 255), rgb(12, 140, 56)}, Case{rgb(0, 0, 0), rgb(255, 255, 0)}}) {
        Canvas c = blank(300, 60, bg);
        bundled().draw(c, 5, 45, title, 35, colour, c.bounds());
        // solid needs at least one pixel exactly equal to colour. edge needs one that is neither
        // colour nor bg, which shows antialiasing happened.
        bool solid = false, edge = false;
        for (Pixel p : c.pixels) {
            solid = solid || p == colour;
            edge = edge || (p != colour && p != bg);
            // Every pixel lies between the background and the colour.
            for (int shift : {16, 8, 0}) {
                // The bytes at shifts 16, 8 and 0 are the three colour channels; each must lie
                // between the background's value and the colour's value.
                int v = (p >> shift) & 0xFF, from = (bg >> shift) & 0xFF, to = (colour >> shift) & 0xFF;
                ASSERT_GE(v, std::min(from, to)) << std::hex << colour;
                ASSERT_LE(v, std::max(from, to)) << std::hex << colour;
            }
        }
        EXPECT_TRUE(solid) << "no fully covered pixel in " << std::hex << colour;
        EXPECT_TRUE(edge) << "no antialiased edge in " << std::hex << colour;
    }
}

// ---------------------------------------------------------------- characters

// é from the face itself, as one character: e's advance, e's ink, and an
// accent above it (drawn a byte at a time it was two other letters).
TEST(Characters, TwoByteCharacterIsOneGlyphOfTheFace) {
    // Both must give the same advance. The later loop requires that every row from e's topmost ink
    // down is identical in both drawings, so anything the accented letter adds lies above the e.
    const int size = 60, baseline = 70;
    EXPECT_EQ(bundled().measure("\xC3\xA9", size), bundled().measure("e", size));
    Canvas e = blank(80, 100), accented = blank(80, 100);
    bundled().draw(e, 10, baseline, "e", size, 0, e.bounds());
    bundled().draw(accented, 10, baseline, "\xC3\xA9", size, 0, accented.bounds());
    const Ink ink = ink_of(e, background), accent = ink_of(accented, background);
    EXPECT_LT(accent.top, ink.top - size / 10) << "no accent above the e";
    // Starts at the e's top row, so only the accent, which lies above it, may differ.
    for (int y = ink.top; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) ASSERT_EQ(accented.at(x, y), e.at(x, y)) << x << "," << y;
}

// Each byte that does not form a UTF-8 character is drawn and measured as the four characters of
// its escape. "\xE7\x9B" is the first two bytes of the square character, cut short, so both bytes
// are escaped. The "/x" after them is read as plain text again.
TEST(Characters, BytesThatAreNotUtf8AreDrawnAsTheirEscapes) {
    for (auto [bytes, shown] : {std::pair<std::string_view, std::string_view>{"caf\xE9", "caf\\xE9"},
                                {"\xE7\x9B/x", "\\xE7\\x9B/x"}}) {
        Canvas got = blank(300, 60), want = blank(300, 60);
        bundled().draw(got, 5, 45, bytes, 35, 0, got.bounds());
        bundled().draw(want, 5, 45, shown, 35, 0, want.bounds());
        EXPECT_EQ(got.pixels, want.pixels) << shown;
        EXPECT_EQ(bundled().measure(bytes, 35), bundled().measure(shown, 35)) << shown;
    }
}

// U+76EE is in the square fixture face alone; U+5F55 and U+1F600 in no face.
constexpr std::string_view square = "\xE7\x9B\xAE";
constexpr std::string_view missing = "\xE5\xBD\x95";
constexpr std::string_view also_missing = "\xF0\x9F\x98\x80";

// A fallback finder that names the square face for U+76EE (or for every
// character it is asked about), and remembers what it was asked.
struct Fallbacks {
    // When true, the finder names the square face for every character, which stands for a named
    // face that lacks the character.
    bool square_for_all = false;
    // One entry per call to the finder, holding all the characters it was asked about in that
    // call.
    std::vector<std::u32string> asked;

    // The closure captures this, so the Fallbacks must outlive any face that uses it. The finder
    // returns one optional per character, in the order it was asked.
    FindFallbacks find() {
        return [this](std::u32string_view characters) {
            asked.emplace_back(characters);
            std::vector<std::optional<FaceFile>> faces;
            for (char32_t c : characters)
                faces.push_back(c == 0x76EE || square_for_all ? std::optional(FaceFile{SQUARE_FACE}) : std::nullopt);
            return faces;
        };
    }
};

// The square is known to the pixel (tests/fixtures/make_square_face.py): at
// 100 px an em, x 10 to 59 right of the pen and the 70 rows above the
// baseline, fully inked, and an advance of 80.
TEST(Fallback, DrawsTheCharacterFromTheFaceNamedForIt) {
    Fallbacks fallbacks;
    auto face = Typeface::open_bundled(fallbacks.find());
    // after_a is where the pen stands after "A"; each square adds its advance of 80, so the line
    // is after_a + 160 wide.
    const int size = 100, x = 20, baseline = 150, after_a = face->measure("A", size);
    EXPECT_EQ(face->measure(square, size), 80);
    const std::string line = "A" + std::string(square) + std::string(square);
    EXPECT_EQ(face->measure(line, size), after_a + 160);

    Canvas c = blank(400, 200);
    face->draw(c, x, baseline, line, size, rgb(0, 0, 0), c.bounds());
    // Checks every pixel to the right of the "A". Within the two advances, in_advance is the
    // offset into the current square. Take the pixel 95 px past the "A": 95 % 80 = 15, so it must
    // be black in rows 80 to 149 and background everywhere else.
    for (int y = 0; y < c.height; ++y)
        for (int px = x + after_a; px < c.width; ++px) {
            const int in_advance = (px - x - after_a) % 80;
            const bool inked = px < x + after_a + 160 && in_advance >= 10 && in_advance < 60 &&
                               y >= baseline - 70 && y < baseline;
            ASSERT_EQ(c.at(px, y), inked ? rgb(0, 0, 0) : background) << px << "," << y;
        }
}

// The first line holds only characters the bundled face has, and escaped bytes, so the finder must
// not be called. The line after it lacks two distinct characters. They are asked about once, as
// one call listing each of them once, in the order they first appear. The later draw at another
// size, and the measure of a new line that includes the missing character again, add no call.
TEST(Fallback, AskedOnlyForWhatTheFaceLacksOnceForALine) {
    Fallbacks fallbacks;
    auto face = Typeface::open_bundled(fallbacks.find());
    Canvas c = blank(400, 60);
    face->draw(c, 5, 45, "Tovik's Adventure... caf\xC3\xA9 \xE7\x9B", 35, 0, c.bounds());
    face->measure("Play game", 19);
    EXPECT_TRUE(fallbacks.asked.empty()) << "asked about characters the face has";

    const std::string line = std::string(square) + "x" + std::string(missing) + std::string(square);
    face->measure(line, 35);
    face->draw(c, 5, 45, line, 19, 0, c.bounds());
    face->measure(std::string(missing) + "y", 21);
    EXPECT_EQ(fallbacks.asked, std::vector<std::u32string>{U"\u76EE\u5F55"});
}

// A character no face has is the face's missing-glyph box, one per
// character, the same for every such character.
TEST(Fallback, WithoutOneTheCharacterIsTheMissingGlyphBox) {
    // The four cases are: no finder; a finder that names no face; one that names the square face,
    // which lacks these characters; and one that names a path that is not a face. Each must fall
    // back to the same box.
    Fallbacks none, square_lacks_it;
    square_lacks_it.square_for_all = true;
    struct Case {
        const char* what;
        FindFallbacks find;
    } cases[] = {
        {"no finder", nullptr},
        {"no face named", none.find()},
        {"a face without it", square_lacks_it.find()},
        {"a file that is no face", [](std::u32string_view characters) {
             return std::vector<std::optional<FaceFile>>(characters.size(), FaceFile{"/nonexistent/face.ttf"});
         }},
    };
    const int size = 40, x = 10, baseline = 50;
    // The reference face has no finder, so its drawing of missing is the face's own box. Its
    // advance must exceed size/4 = 10 px, so two boxes side by side cannot overlap.
    auto reference = Typeface::open_bundled(nullptr);
    const int advance = reference->measure(missing, size);
    ASSERT_GT(advance, size / 4);
    Canvas one = blank(200, 70);
    reference->draw(one, x, baseline, missing, size, 0, one.bounds());
    const Ink box = ink_of(one, background);
    ASSERT_TRUE(box.any());
    EXPECT_GT(box.bottom - box.top, size / 2) << "a box as tall as a capital";
    // A frame: each side has a line of solid ink along most of its length,
    // within two pixels of the ink's edge, and the middle is open.
    auto solid_run = [&](int x0, int y0, int dx, int dy, int length) {
        int run = 0, best = 0;
        for (int i = 0; i < length; ++i) {
            run = one.at(x0 + i * dx, y0 + i * dy) == rgb(0, 0, 0) ? run + 1 : 0;
            best = std::max(best, run);
        }
        return best;
    };
    const int w = box.right - box.left + 1, h = box.bottom - box.top + 1;
    // Tries three parallel lines, from the ink's edge inward (step +1 from top or left, -1 from
    // bottom or right), so a frame stroke up to two pixels in still counts. across selects rows
    // rather than columns.
    auto side = [&](bool across, int at_first, int step) {
        int best = 0;
        for (int k = 0; k < 3; ++k)
            best = std::max(best, across ? solid_run(box.left, at_first + k * step, 1, 0, w)
                                         : solid_run(at_first + k * step, box.top, 0, 1, h));
        return best;
    };
    // Each side needs black along at least 80% of its length: for a box 20 px wide, a run of 16.
    EXPECT_GE(side(true, box.top, 1), w * 8 / 10) << "top";
    EXPECT_GE(side(true, box.bottom, -1), w * 8 / 10) << "bottom";
    EXPECT_GE(side(false, box.left, 1), h * 8 / 10) << "left";
    EXPECT_GE(side(false, box.right, -1), h * 8 / 10) << "right";
    EXPECT_EQ(one.at(box.left + w / 4, box.top + h / 2), background) << "not open inside";

    // For each finder, two missing characters must measure two advances and draw as the reference
    // box twice. The expected pixel is the first box's ink where there is some, otherwise the
    // first box shifted right by one advance.
    for (const Case& c : cases) {
        auto face = Typeface::open_bundled(c.find);
        const std::string line = std::string(missing) + std::string(also_missing);
        EXPECT_EQ(face->measure(line, size), 2 * advance) << c.what;
        Canvas two = blank(200, 70);
        face->draw(two, x, baseline, line, size, 0, two.bounds());
        for (int y = 0; y < two.height; ++y)
            for (int px = 0; px < two.width; ++px) {
                const Pixel first = one.at(px, y);
                const Pixel second = px >= advance ? one.at(px - advance, y) : background;
                ASSERT_EQ(two.at(px, y), first != background ? first : second) << c.what << " at " << px << "," << y;
            }
    }
}

// ---------------------------------------------------------------- little memory

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, while GCC defines __SANITIZE_ADDRESS__,
// which the first branch checks.
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif
#else
constexpr bool under_address_sanitizer = false;
#endif

// Reads the VmSize line of /proc/self/status. stol skips the blanks after "VmSize:" and stops at
// the " kB" unit, so the result is in kilobytes; if no such line is found it returns -1.
long address_space_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

// fontconfig crashes in its own failure handling when an allocation fails
// (reading its files; a substitution's table of family names), at limits a
// little above what the process holds. Whatever the limit, the look-ups give
// a face or nothing, and the process goes on.
TEST(LookUp, UnderATightMemoryLimitNeverTakesTheProgramDown) {
    if (under_address_sanitizer)
        GTEST_SKIP() << "AddressSanitizer's shadow memory cannot live under an address-space limit";
    // Forks 41 children, with headroom from 0 to 320 KB in steps of 8. Each child caps its own
    // address space a little above what it holds and then does both look-ups; the parent only
    // checks how the child ended.
    for (long headroom_kb = 0; headroom_kb <= 320; headroom_kb += 8) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit limit{};
            // Measured inside the child after the fork, so the limit is relative to the child's
            // own size. Setting the hard limit as well means the child cannot raise it again.
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(address_space_kb() + headroom_kb) * 1024;
            setrlimit(RLIMIT_AS, &limit);
            try {
                Typeface::open();
                system_fallbacks(U"\u76EE\u03A9");
            } catch (...) {  // the bundled face, too, may not fit: no crash, though
            }
            // _exit ends the child without running the atexit handlers and static destructors it
            // inherited from the test process.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A normal exit with any status passes. Death by a signal fails, and the message gives the
        // signal and the headroom at which it happened.
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << " with " << headroom_kb
                                       << " KB above what the process held";
    }
}

}  // namespace
}  // namespace screens
