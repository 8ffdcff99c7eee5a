#include "screens/win32/face.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

#include "assets/bundled_face.h"
#include "screens/text.h"

namespace screens {

namespace {

// ---------------------------------------------------------------- sfnt tables

std::uint32_t be(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 8 | bytes[at + static_cast<std::size_t>(i)];
    return v;
}

void put_be(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i, v >>= 8) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
}

struct TableEntry {
    std::size_t directory = 0;  // where its record is
    std::size_t offset = 0, length = 0;
};

std::optional<TableEntry> find_table(std::span<const std::uint8_t> font, const char (&tag)[5]) {
    if (font.size() < 12) return std::nullopt;
    std::size_t count = be(font, 4, 2);
    if (font.size() < 12 + count * 16) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t record = 12 + i * 16;
        if (std::memcmp(font.data() + record, tag, 4) != 0) continue;
        TableEntry t{record, be(font, record + 8, 4), be(font, record + 12, 4)};
        if (t.offset > font.size() || t.length > font.size() - t.offset) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

std::uint32_t checksum(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < length ? bytes[offset + i + k] : 0u);
        sum += word;
    }
    return sum;
}

std::wstring family_name(std::span<const std::uint8_t> font) {
    auto name = find_table(font, "name");
    if (!name || name->length < 6) return {};
    auto table = font.subspan(name->offset, name->length);
    std::size_t count = be(table, 2, 2), strings = be(table, 4, 2);
    std::wstring best;
    for (std::size_t i = 0; i < count && 6 + (i + 1) * 12 <= table.size(); ++i) {
        std::size_t r = 6 + i * 12;
        std::uint32_t platform = be(table, r, 2), encoding = be(table, r + 2, 2), language = be(table, r + 4, 2);
        std::uint32_t id = be(table, r + 6, 2);
        std::size_t length = be(table, r + 8, 2), at = strings + be(table, r + 10, 2);
        // The Windows platform's UTF-16BE names are the ones GDI matches.
        if (platform != 3 || (encoding != 1 && encoding != 0) || id != 1) continue;
        if (at > table.size() || length > table.size() - at) continue;
        std::wstring text;
        for (std::size_t k = 0; k + 1 < length; k += 2) text += static_cast<wchar_t>(be(table, at + k, 2));
        if (best.empty() || language == 0x409) best = text;
        if (language == 0x409) break;
    }
    return best;
}

int CALLBACK note_found(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool system_has(const wchar_t* family) {
    HDC dc = GetDC(nullptr);
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, family, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(dc, &wanted, note_found, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

}  // namespace

std::wstring truetype_family(std::span<const std::uint8_t> font) {
    auto head = find_table(font, "head");
    auto os2 = find_table(font, "OS/2");
    if (!head || head->length < 54 || !os2 || os2->length < 78) return {};
    return family_name(font);
}

std::vector<std::uint8_t> with_impact_line_metrics(std::span<const std::uint8_t> font) {
    std::vector<std::uint8_t> out(font.begin(), font.end());
    auto head = find_table(font, "head");
    auto os2 = find_table(font, "OS/2");
    auto hhea = find_table(font, "hhea");
    if (!head || head->length < 54 || !os2 || os2->length < 78 || !hhea || hhea->length < 36) return out;
    int em = static_cast<int>(be(font, head->offset + 18, 2));
    // line_metrics in thousandths of an em: ascent 1009, line height 1215.
    LineMetrics per_mille = line_metrics(1000);
    std::uint32_t ascent = static_cast<std::uint32_t>((em * per_mille.ascent + 500) / 1000);
    std::uint32_t descent = static_cast<std::uint32_t>((em * (per_mille.line_height - per_mille.ascent) + 500) / 1000);
    put_be(out, os2->offset + 68, ascent, 2);                  // sTypoAscender
    put_be(out, os2->offset + 70, 0x10000u - descent, 2);      // sTypoDescender
    put_be(out, os2->offset + 72, 0, 2);                       // sTypoLineGap
    put_be(out, os2->offset + 74, ascent, 2);                  // usWinAscent
    put_be(out, os2->offset + 76, descent, 2);                 // usWinDescent
    put_be(out, hhea->offset + 4, ascent, 2);                  // ascender
    put_be(out, hhea->offset + 6, 0x10000u - descent, 2);      // descender
    put_be(out, hhea->offset + 8, 0, 2);                       // lineGap
    // Table checksums first (head's with its adjustment zeroed), then the
    // adjustment that brings the whole file's sum to the magic number.
    put_be(out, head->offset + 8, 0, 4);
    for (const TableEntry* t : {&*os2, &*hhea, &*head})
        put_be(out, t->directory + 4, checksum(out, t->offset, t->length), 4);
    put_be(out, head->offset + 8, 0xB1B0AFBAu - checksum(out, 0, out.size()), 4);
    return out;
}

Faces::Faces() {
    if (system_has(L"Impact")) return;
    std::span<const std::uint8_t> bytes = assets::bundled_face;
    std::wstring family = truetype_family(bytes);
    patched_ = with_impact_line_metrics(bytes);
    DWORD installed = 0;
    registered_ = AddFontMemResourceEx(patched_.data(), static_cast<DWORD>(patched_.size()), nullptr, &installed);
    if (!registered_ || family.empty()) return;  // GDI falls back to a face of its choosing
    family_ = family;
    bundled_ = true;
}

Faces::~Faces() {
    for (Cached& f : fonts_) DeleteObject(f.handle);
    if (registered_) RemoveFontMemResourceEx(registered_);
}

double Faces::label_scale() const { return bundled_ ? bundled_face_width_percent / 100.0 : 1.0; }

HFONT Faces::font(const FontSpec& declared, int pixel_height, bool condensed) {
    condensed = condensed && bundled_;
    for (const Cached& f : fonts_)
        if (f.condensed == condensed && f.pixel_height == pixel_height && f.declared.size == declared.size && f.declared.weight == declared.weight &&
            f.declared.italic == declared.italic && f.declared.underline == declared.underline &&
            f.declared.strike_through == declared.strike_through && f.declared.charset == declared.charset)
            return f.handle;
    LOGFONTW lf{};
    lf.lfHeight = -pixel_height;  // negative: the character (em) height
    lf.lfWeight = declared.weight;
    lf.lfItalic = declared.italic;
    lf.lfUnderline = declared.underline;
    lf.lfStrikeOut = declared.strike_through;
    lf.lfCharSet = static_cast<BYTE>(declared.charset);
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    // Grey-scale smoothing, like the Linux presenter, whatever the system's setting.
    lf.lfQuality = ANTIALIASED_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    wcsncpy(lf.lfFaceName, family_.c_str(), LF_FACESIZE - 1);
    HFONT handle = CreateFontIndirectW(&lf);
    if (condensed && handle) handle = condense(lf, handle);
    fonts_.push_back({declared, pixel_height, condensed, handle});
    return handle;
}

// lfWidth asks for an average character width and GDI scales the face to it,
// in whole pixels and by its own rounding; so the candidates near the share
// are measured and the one whose text comes closest to it is kept, the
// narrowest of equals. A wider lfWidth never draws the text narrower, so the
// error only falls and then rises across the candidates: the search walks
// from the guess towards the wanted width and stops once it grows, as each
// candidate measured is a face scaled and its glyphs loaded.
HFONT Faces::condense(LOGFONTW lf, HFONT natural) {
    static constexpr wchar_t sample[] = L"abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789.,'";
    HDC dc = CreateCompatibleDC(nullptr);
    auto width_with = [&](HFONT font) {
        SelectObject(dc, font);
        SIZE extent{};
        GetTextExtentPoint32W(dc, sample, static_cast<int>(std::size(sample) - 1), &extent);
        return static_cast<double>(extent.cx);
    };
    double wanted = width_with(natural) * label_scale();
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    int guess = std::max(1, static_cast<int>(std::lround(metrics.tmAveCharWidth * label_scale())));
    int lowest = std::max(1, guess - 2), highest = guess + 2;
    struct Candidate {
        int width = 0;
        HFONT font = nullptr;
        double over = 0;  // how much wider than wanted its sample comes out
        double error() const { return std::abs(over); }
    };
    auto measure = [&](int width) {
        lf.lfWidth = width;
        Candidate c{width, CreateFontIndirectW(&lf)};
        if (c.font) c.over = width_with(c.font) - wanted;
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        return c;
    };
    Candidate best = measure(guess);
    // Takes c if it comes closer, or as close being narrower; says whether to
    // walk on: not once the error has grown.
    auto consider = [&](Candidate c, bool narrower) {
        if (!c.font) return true;
        if (c.error() < best.error() || (narrower && c.error() == best.error())) {
            DeleteObject(best.font);
            best = c;
            return true;
        }
        DeleteObject(c.font);
        return c.error() == best.error();
    };
    if (best.font) {
        // Too narrow: wider ones may come closer, and if none does, a
        // narrower one may tie. Too wide: narrower ones may come closer.
        if (best.over < 0)
            for (int width = guess + 1; width <= highest && consider(measure(width), false); ++width) {
            }
        if (best.width == guess)
            for (int width = guess - 1; width >= lowest && consider(measure(width), true); --width) {
            }
    }
    DeleteDC(dc);
    if (!best.font) return natural;
    DeleteObject(natural);
    return best.font;
}

}  // namespace screens
