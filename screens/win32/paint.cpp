// The core's drawing replayed with GDI: fills, frames, pictures and each
// label's lines, as describe() gives them, but for the buttons, which are
// native controls above it all.
//
// What the platform forces: GDI measures and draws with its own advances,
// so lines are measured here (GdiMeasure) for the core's layout and drawn
// glyph by glyph on the pens the core's rule gives (fitted_pen); the bundled
// face is condensed through a world transform. Paints after the first go
// through a bitmap, so a changed hint does not flicker.

#include <cmath>
#include <map>

#include "screens/bitmap.h"
#include "screens/paint.h"
#include "screens/win32/wide.h"
#include "screens/win32/win32_host.h"

namespace screens::win32 {

namespace {

// A line cut into what GDI draws as one glyph: a character, or a pair of
// UTF-16 surrogates.
std::vector<std::wstring_view> glyph_units(std::wstring_view line) {
    std::vector<std::wstring_view> units;
    for (std::size_t k = 0; k < line.size();) {
        std::size_t n = IS_HIGH_SURROGATE(line[k]) && k + 1 < line.size() && IS_LOW_SURROGATE(line[k + 1]) ? 2 : 1;
        units.push_back(line.substr(k, n));
        k += n;
    }
    return units;
}

// How far the pen moves past each glyph, in whole pixels: the face's own
// advance, condensed by the face's scale and rounded glyph by glyph, as the
// Linux presenter steps its pen. Kept per font for the characters a paint meets.
class GdiMeasure {
public:
    GdiMeasure(HDC dc, Faces& faces) : dc_(dc), faces_(faces) {}

    void select(const FontSpec& font, int pixel_height) {
        SelectObject(dc_, faces_.label_font(font, pixel_height));
        cache_ = &caches_[{font.size, pixel_height}];
    }
    int advance(std::wstring_view unit) {
        wchar_t c = unit.front();
        bool cacheable = unit.size() == 1 && c < 256;
        if (cacheable && cache_->known[c]) return cache_->advance[c];
        SIZE extent{};
        GetTextExtentPoint32W(dc_, unit.data(), static_cast<int>(unit.size()), &extent);
        int advance = static_cast<int>(std::floor(extent.cx * faces_.label_scale() + 0.5));
        if (cacheable) cache_->known[c] = true, cache_->advance[c] = advance;
        return advance;
    }
    int width(std::string_view text, const FontSpec& font, int pixel_height) {
        select(font, pixel_height);
        int pen = 0;
        // Named: the glyph views point into it, and a temporary would be gone
        // before the loop reads them.
        const std::wstring wide = widen_shown(text);
        for (std::wstring_view unit : glyph_units(wide)) pen += advance(unit);
        return pen;
    }

private:
    struct Cache {
        std::array<int, 256> advance{};
        std::array<bool, 256> known{};
    };
    HDC dc_;
    Faces& faces_;
    std::map<std::pair<std::int32_t, int>, Cache> caches_;  // by declared size and em height
    Cache* cache_ = nullptr;
};

void fill(HDC dc, Rect r, Colour colour) {
    RECT box = rect_of(r);
    HBRUSH brush = CreateSolidBrush(colour);  // Colour is a COLORREF: 0x00BBGGRR
    FillRect(dc, &box, brush);
    DeleteObject(brush);
}

// Edges unit pixels wide: one at 100%.
void frame(HDC dc, Rect r, Colour colour, int unit) {
    HBRUSH brush = CreateSolidBrush(colour);
    for (Rect edge : {Rect{r.left, r.top, r.width, unit}, Rect{r.left, r.bottom() - unit, r.width, unit},
                      Rect{r.left, r.top, unit, r.height}, Rect{r.right() - unit, r.top, unit, r.height}}) {
        RECT box = rect_of(edge.intersect(r));
        FillRect(dc, &box, brush);
    }
    DeleteObject(brush);
}

// The core draws the picture at the box's size (its own pixels at 100%); GDI
// gets the 0x00RRGGBB rows as a top-down 32-bit DIB, which has that layout.
void draw_picture(HDC dc, Rect r, const Picture& picture) {
    Canvas pixels(r.width, r.height);
    draw_picture_in(pixels, picture, {0, 0, r.width, r.height});
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = r.width;
    info.bmiHeader.biHeight = -r.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(r.width), static_cast<DWORD>(r.height), 0, 0, 0,
                      static_cast<UINT>(r.height), pixels.pixels.data(), &info, DIB_RGB_COLORS);
}

// A line as the core placed it, the pen stepping by the face's advances at
// the size drawn, closer where the core asks the line to keep to a width
// (DrawCommand::fit_width).
void draw_text(HDC dc, const DrawCommand& d, GdiMeasure& measure, double condensed, Scale scale) {
    std::wstring line = widen_shown(d.text);
    std::vector<std::wstring_view> units = glyph_units(line);
    measure.select(d.font, d.pixel_height);
    std::vector<int> pens;  // where each glyph starts, in pixels
    pens.reserve(units.size());
    int wide = 0;
    for (std::wstring_view unit : units) {
        pens.push_back(wide);
        wide += measure.advance(unit);
    }
    for (int& pen : pens) pen = d.x + fitted_pen(pen, wide, d.fit_width);
    int saved = SaveDC(dc);
    IntersectClipRect(dc, d.rect.left, d.rect.top, d.rect.right(), d.rect.bottom());  // in pixels: no transform yet
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT | TA_NOUPDATECP);
    SetTextColor(dc, d.host_colour ? GetSysColor(COLOR_BTNTEXT) : d.colour);
    if (condensed == 1.0 && scale == Scale{}) {
        ExtTextOutW(dc, d.x, d.baseline, 0, nullptr, line.c_str(), static_cast<UINT>(line.size()), nullptr);
    } else {
        // Glyph by glyph, each condensed about its own origin and placed on a
        // whole pixel, so none sits a fraction off where the pen put it.
        SetGraphicsMode(dc, GM_ADVANCED);
        for (std::size_t i = 0; i < units.size(); ++i) {
            XFORM place{static_cast<FLOAT>(condensed), 0, 0, 1, static_cast<FLOAT>(pens[i]), 0};
            SetWorldTransform(dc, &place);
            ExtTextOutW(dc, 0, d.baseline, 0, nullptr, units[i].data(), static_cast<UINT>(units[i].size()), nullptr);
        }
    }
    RestoreDC(dc, saved);
}

void draw(ScreenWindow& w, HDC dc, Faces& faces) {
    HGDIOBJ old_font = GetCurrentObject(dc, OBJ_FONT);
    GdiMeasure measure(dc, faces);
    std::vector<DrawCommand> commands =
        describe(w.screen, [&](std::string_view text, const FontSpec& font, int pixel_height) {
            return measure.width(text, font, pixel_height);
        });
    for (const DrawCommand& d : commands) {
        switch (d.kind) {
        case DrawCommand::Kind::fill: fill(dc, d.rect, d.colour); break;
        case DrawCommand::Kind::frame: frame(dc, d.rect, d.colour, d.unit); break;
        case DrawCommand::Kind::picture: draw_picture(dc, d.rect, *d.picture); break;
        case DrawCommand::Kind::text: draw_text(dc, d, measure, faces.label_scale(), w.screen.scale); break;
        case DrawCommand::Kind::button: break;  // native controls, above all of it
        }
    }
    SelectObject(dc, old_font);
}

}  // namespace

void paint(ScreenWindow& w, Faces& faces) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w.handle, &ps);
    if (!w.painted) {
        // The window shows nothing yet, so its first paint goes straight
        // to it, without a bitmap the size of the window to fill and copy.
        draw(w, dc, faces);
        w.painted = true;
        EndPaint(w.handle, &ps);
        return;
    }
    RECT client;
    GetClientRect(w.handle, &client);
    // Drawn off screen and copied at once, so a changed hint does not flicker.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old_bitmap = SelectObject(memory, bitmap);
    draw(w, memory, faces);
    const RECT& r = ps.rcPaint;
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(w.handle, &ps);
}

}  // namespace screens::win32
