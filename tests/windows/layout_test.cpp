// Every text of every screen in every shipped language fits its box as the
// Windows host draws it: measured by GDI with the face the host chose (the
// bundled one under Wine), each glyph's advance condensed and rounded as the
// host's painter steps its pen; button captions in the buttons' own font.
// At 100% and 200%: lines broken at 100% and none wider than the label,
// no more lines than the box holds, captions clear of their buttons.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "screens/language.h"
#include "screens/paint.h"
#include "screens/text.h"
#include "screens/win32/face.h"
#include "screens/win32/wide.h"
#include "tests/windows/expect.h"
#include "tools/all_programs.h"

using wine_checks::expect;
using wine_checks::failures;

namespace {

// As the painter steps its pen: glyph by glyph (a surrogate pair is one).
int label_width(HDC dc, screens::Faces& faces, std::string_view text, const screens::FontSpec& font, int pixels) {
    SelectObject(dc, faces.label_font(font, pixels));
    const std::wstring wide = screens::widen_shown(text);
    int pen = 0;
    for (std::size_t k = 0; k < wide.size();) {
        std::size_t n = IS_HIGH_SURROGATE(wide[k]) && k + 1 < wide.size() ? 2 : 1;
        SIZE extent{};
        GetTextExtentPoint32W(dc, wide.data() + k, static_cast<int>(n), &extent);
        pen += static_cast<int>(std::floor(extent.cx * faces.label_scale() + 0.5));
        k += n;
    }
    return pen;
}

int caption_width(HDC dc, screens::Faces& faces, std::string_view text, const screens::FontSpec& font, int pixels) {
    SelectObject(dc, faces.button_font(font, pixels));
    const std::wstring wide = screens::widen_shown(text);
    SIZE extent{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
    return extent.cx;
}

}  // namespace

int main() {
    using namespace screens;
    Faces faces;
    HDC dc = CreateCompatibleDC(nullptr);
    int checked = 0;
    for (std::string_view language : shipped_languages()) {
        set_language(language);
        for (int dpi : {96, 192}) {
            Scale scale{dpi};
            for (const Program* program : testing::all_programs())
                for (const ScreenSpec* screen : program->screens) {
                    ScreenState state(*screen);
                    for (const ElementSpec& e : screen->elements) {
                        std::string_view text = state.text(e);
                        std::string where = std::string(language) + " at " + std::to_string(dpi) + " dpi, " +
                                            std::string(program->name) + " " + std::string(screen->name) + "." +
                                            std::string(e.name) + ": " + std::string(text);
                        Rect box = pixel_rect(e, scale);
                        int pixels = scale.font_pixels(e.font);
                        if (e.kind == ElementKind::button) {
                            ++checked;
                            expect(caption_width(dc, faces, text, e.font, pixels) + 8 * scale.unit() <= box.width,
                                   "a caption clear of its button", where);
                        }
                        if (e.kind != ElementKind::label) continue;
                        ++checked;
                        int base = e.font.pixel_height();
                        LabelLayout layout = layout_label(text, pixel_rect(e).width, pixel_rect(e).height, base,
                                                          [&](std::string_view s) {
                                                              return label_width(dc, faces, s, e.font, base);
                                                          });
                        expect(layout.complete(), "every line of a label shows", where);
                        for (std::string_view line : layout.lines) {
                            // At a larger scale a line keeps to its 100% width, scaled.
                            int room = scale.px(label_width(dc, faces, line, e.font, base) * twips_per_pixel);
                            expect(room <= box.width, "a line no wider than its label", where);
                        }
                    }
                }
        }
    }
    set_language("en");
    DeleteDC(dc);
    expect(checked > 0, "texts were checked");
    if (failures == 0) std::printf("layout in %zu languages: ok\n", shipped_languages().size());
    return failures == 0 ? 0 : 1;
}
