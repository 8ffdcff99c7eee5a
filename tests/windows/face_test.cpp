// Checks of the Windows host's face handling, run under Wine: reading the
// bundled TrueType file, the line metrics it is given, that GDI really
// draws with the face chosen, and the UTF-16 a shown text goes to GDI as. Prints each failure; exits non-zero if any.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "assets/bundled_face.h"
#include "screens/text.h"
#include "screens/win32/face.h"
#include "screens/win32/wide.h"
#include "tests/windows/expect.h"

namespace {

using wine_checks::expect;
using wine_checks::failures;

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The sfnt rule: the sum of the file's big-endian words is 0xB1B0AFBA, and
// each table's recorded checksum is the sum of its own words.
void expect_valid_checksums(const std::vector<std::uint8_t>& font) {
    auto sum = [&](std::size_t offset, std::size_t length) {
        std::uint32_t s = 0;
        for (std::size_t i = 0; i < length; i += 4) {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 4; ++k) word = word << 8 | (i + k < length ? font[offset + i + k] : 0u);
            s += word;
        }
        return s;
    };
    expect(sum(0, font.size()) == 0xB1B0AFBAu, "the patched face's whole-file checksum");
    std::size_t tables = static_cast<std::size_t>(font[4] << 8 | font[5]);
    for (std::size_t i = 0; i < tables; ++i) {
        std::size_t record = 12 + i * 16;
        std::string tag(reinterpret_cast<const char*>(&font[record]), 4);
        std::uint32_t recorded = be32(font, record + 4), offset = be32(font, record + 8), length = be32(font, record + 12);
        std::uint32_t actual = sum(offset, length);
        if (tag == "head") {
            // Its own checksum is taken with checkSumAdjustment counted as zero.
            actual -= be32(font, offset + 8);
        }
        expect(actual == recorded, "a table checksum of the patched face", tag);
    }
}

}  // namespace

int main() {
    std::span<const std::uint8_t> bundled = assets::bundled_face;

    // Reading the file: its Windows family name, and nothing from what is not a font.
    expect(screens::truetype_family(bundled) == L"Anton", "the bundled face's family name",
           narrow(screens::truetype_family(bundled)));
    std::vector<std::uint8_t> junk(4096, 0xFF);
    struct {
        const char* what;
        std::span<const std::uint8_t> bytes;
    } not_fonts[] = {
        {"no bytes", {}},
        {"the first 100 bytes", bundled.first(100)},
        {"the table directory alone", bundled.first(12 + 16 * (bundled[4] << 8 | bundled[5]))},
        {"0xFF bytes", junk},
    };
    for (const auto& c : not_fonts)
        expect(screens::truetype_family(c.bytes).empty(), "a family name read from", c.what);

    // The patch keeps the file a valid font; GDI then gives it Impact's line box.
    std::vector<std::uint8_t> patched = screens::with_impact_line_metrics(bundled);
    expect(patched.size() == bundled.size(), "the patched face keeps its size");
    expect_valid_checksums(patched);

    screens::Faces faces;
    // Wine has no Impact: the bundled face stands in.
    expect(faces.bundled(), "the bundled face is chosen where there is no Impact");
    HDC dc = CreateCompatibleDC(nullptr);
    // Every declared size at 100, 125, 150 and 200%.
    for (int dpi : {96, 120, 144, 192})
    for (screens::FontSpec declared : {screens::size_1125, screens::size_1425, screens::size_1575, screens::size_2625}) {
        int pixels = declared.pixel_height(dpi);
        std::string size = std::to_string(pixels) + " px";
        for (HFONT font : {faces.label_font(declared, pixels), faces.button_font(declared, pixels)}) {
            SelectObject(dc, font);
            wchar_t face[LF_FACESIZE] = {};
            GetTextFaceW(dc, LF_FACESIZE, face);
            expect(face == faces.family(), "GDI draws with the chosen face", size + ": " + narrow(face));
            TEXTMETRICW m{};
            GetTextMetricsW(dc, &m);
            screens::LineMetrics want = screens::line_metrics(pixels);
            expect(std::abs(m.tmAscent - want.ascent) <= 1 && std::abs(m.tmHeight - want.line_height) <= 1,
                   "the face's line box is Impact's",
                   size + ": ascent " + std::to_string(m.tmAscent) + ", height " + std::to_string(m.tmHeight));
        }
        // Push buttons draw with a font condensed as the labels are, as near
        // as whole-pixel average widths allow.
        SIZE natural{}, condensed{};
        const wchar_t sample[] = L"Play Tovik's Adventure...";
        SelectObject(dc, faces.label_font(declared, pixels));
        GetTextExtentPoint32W(dc, sample, lstrlenW(sample), &natural);
        SelectObject(dc, faces.button_font(declared, pixels));
        GetTextExtentPoint32W(dc, sample, lstrlenW(sample), &condensed);
        double share = static_cast<double>(condensed.cx) / natural.cx;
        expect(std::abs(share - faces.label_scale()) < 0.05,
               "button captions are condensed like labels", size + ": " + std::to_string(share));
    }
    DeleteDC(dc);

    // A shown text goes to GDI as the UTF-16 of its characters; what is not
    // UTF-8 keeps its \xNN form, as on Linux.
    struct {
        const char* what;
        std::string_view bytes;
        std::wstring_view shown;
    } texts[] = {
        {"two bytes", "caf\xC3\xA9", L"caf\u00E9"},
        {"three bytes", "\xE7\x9B\xAE\xE5\xBD\x95", L"\u76EE\u5F55"},
        {"four bytes, a surrogate pair", "\xF0\x9F\x98\x80!", L"\xD83D\xDE00!"},
        {"a Latin-1 byte", "caf\xE9/", L"caf\\xE9/"},
        {"cut short before a valid character", "\xE7\x9B\xC3\xA9", L"\\xE7\\x9B\u00E9"},
    };
    for (const auto& t : texts) expect(screens::widen_shown(t.bytes) == t.shown, "the UTF-16 GDI gets for", t.what);

    if (failures == 0) std::printf("all face checks passed\n");
    return failures == 0 ? 0 : 1;
}
