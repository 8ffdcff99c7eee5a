// Text drawn with FreeType into a Canvas; the face found through fontconfig.
#include "screens/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/bundled_face.h"
#include "screens/paint.h"

namespace screens {

std::span<const std::uint8_t> bundled_face() { return assets::bundled_face; }

namespace {

// One rendered glyph: whole-pixel advance and its coverage bitmap placed
// relative to the pen on the baseline.
struct Glyph {
    int advance = 0;
    int left = 0, top = 0;  // bitmap origin: right of and above the pen
    int width = 0, height = 0;
    std::vector<std::uint8_t> coverage;  // width * height, row-major
};

// Everything rendered at one pixel height. Texts are ASCII, so a byte is the
// character code and 256 slots cover every key.
struct SizeCache {
    std::array<std::optional<Glyph>, 256> glyphs;
    std::unordered_map<std::uint16_t, int> kerning;  // (left << 8 | right) -> pixels
};

std::string family_of(FT_Face face) { return face->family_name ? face->family_name : ""; }

}  // namespace

struct Typeface::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string family;
    mutable std::unordered_map<int, SizeCache> sizes;
    mutable int face_size = 0;  // the size last set on the face
    mutable int cached_height = 0;
    mutable SizeCache* cached = nullptr;

    Impl() {
        if (FT_Init_FreeType(&library) != 0)
            throw std::runtime_error("FreeType could not be initialised");
    }
    ~Impl() {
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Takes the face only if FreeType can scale it; leaves none otherwise.
    bool adopt(FT_Error error, FT_Face loaded) {
        if (error != 0)
            return false;
        if (!FT_IS_SCALABLE(loaded)) {
            FT_Done_Face(loaded);
            return false;
        }
        face = loaded;
        family = family_of(face);
        return true;
    }

    SizeCache& cache_for(int pixel_height) const {
        if (cached_height != pixel_height || !cached) {
            cached = &sizes[pixel_height];
            cached_height = pixel_height;
        }
        return *cached;
    }

    // Setting a size re-runs the face's hinting set-up, so only on change.
    // False if the face would not take the size: it may then still hold the
    // size set before, and glyphs of that size must not pass for this one.
    bool use_size(int pixel_height) const {
        if (face_size != pixel_height) {
            if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_height)) != 0) {
                face_size = 0;  // unknown: set again on the next call
                return false;
            }
            face_size = pixel_height;
        }
        return true;
    }

    // A size the face would not take shows nothing and measures nothing, and
    // nothing of it is kept, so a later call can try again.
    const Glyph& glyph(SizeCache& cache, unsigned char c, int pixel_height) const {
        static const Glyph nothing;
        auto& slot = cache.glyphs[c];
        if (slot)
            return *slot;
        if (!use_size(pixel_height))
            return nothing;
        Glyph g;
        FT_UInt index = FT_Get_Char_Index(face, c);
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
            FT_GlyphSlot s = face->glyph;
            g.advance = static_cast<int>((s->advance.x + 32) >> 6);
            if (FT_Render_Glyph(s, FT_RENDER_MODE_NORMAL) == 0 && s->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                const FT_Bitmap& b = s->bitmap;
                g.left = s->bitmap_left;
                g.top = s->bitmap_top;
                g.width = static_cast<int>(b.width);
                g.height = static_cast<int>(b.rows);
                g.coverage.resize(static_cast<std::size_t>(g.width) * g.height);
                for (int row = 0; row < g.height; ++row) {
                    const unsigned char* src = b.buffer + static_cast<std::ptrdiff_t>(row) * b.pitch;
                    std::copy_n(src, g.width, g.coverage.begin() + static_cast<std::ptrdiff_t>(row) * g.width);
                }
            }
        }
        slot = std::move(g);
        return *slot;
    }

    int kerning(SizeCache& cache, unsigned char a, unsigned char b, int pixel_height) const {
        auto key = static_cast<std::uint16_t>(a << 8 | b);
        if (auto it = cache.kerning.find(key); it != cache.kerning.end())
            return it->second;
        if (!use_size(pixel_height))
            return 0;
        FT_Vector k{};
        FT_Get_Kerning(face, FT_Get_Char_Index(face, a), FT_Get_Char_Index(face, b), FT_KERNING_DEFAULT, &k);
        int pixels = static_cast<int>((k.x + 32) >> 6);
        cache.kerning.emplace(key, pixels);
        return pixels;
    }

    // Walks the line as both measure and draw see it: whole-pixel pen
    // positions, whole-pixel advances and kerning. Returns the final pen.
    template <class Each>
    int walk(std::string_view text, int pixel_height, Each each) const {
        if (pixel_height <= 0)
            return 0;
        SizeCache& cache = cache_for(pixel_height);
        const bool kerns = FT_HAS_KERNING(face);
        int pen = 0;
        unsigned char previous = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            if (kerns && i > 0)
                pen += kerning(cache, previous, c, pixel_height);
            const Glyph& g = glyph(cache, c, pixel_height);
            each(g, pen);
            pen += g.advance;
            previous = c;
        }
        return pen;
    }
};

Typeface::Typeface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Typeface::~Typeface() = default;

std::unique_ptr<Typeface> Typeface::open_bundled() {
    auto impl = std::make_unique<Impl>();
    auto bytes = bundled_face();
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(impl->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    if (!impl->adopt(error, face))
        throw std::runtime_error("the bundled face could not be loaded");
    // Condensed to Impact's widths, for which the screens were laid out.
    FT_Matrix condense{static_cast<FT_Fixed>(0x10000L * bundled_face_width_percent / 100), 0, 0, 0x10000L};
    FT_Set_Transform(impl->face, &condense, nullptr);
    return std::unique_ptr<Typeface>(new Typeface(std::move(impl)));
}

std::unique_ptr<Typeface> Typeface::open() {
    // fontconfig always answers with some face, so the match must really be
    // Impact under one of its family names. The system's whole configuration,
    // so Impact is found wherever it puts fonts; loaded as a configuration of
    // our own and freed after, it leaves nothing behind.
    std::optional<std::string> file;
    int index = 0;
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* wanted = config ? FcPatternCreate() : nullptr;
    if (wanted) {
        FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>("Impact"));
        FcConfigSubstitute(config, wanted, FcMatchPattern);
        FcDefaultSubstitute(wanted);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, wanted, &result)) {
            bool is_impact = false;
            FcChar8* name = nullptr;
            for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n)
                is_impact = is_impact || FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>("Impact")) == 0;
            FcChar8* path = nullptr;
            if (is_impact && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
                file = reinterpret_cast<const char*>(path);
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
            }
            FcPatternDestroy(match);
        }
        FcPatternDestroy(wanted);
    }
    if (config)
        FcConfigDestroy(config);
    if (file) {
        auto impl = std::make_unique<Impl>();
        FT_Face face = nullptr;
        FT_Error error = FT_New_Face(impl->library, file->c_str(), index, &face);
        if (impl->adopt(error, face))
            return std::unique_ptr<Typeface>(new Typeface(std::move(impl)));
    }
    return open_bundled();
}

const std::string& Typeface::family() const { return impl_->family; }

int Typeface::measure(std::string_view text, int pixel_height) const {
    return impl_->walk(text, pixel_height, [](const Glyph&, int) {});
}

void Typeface::draw(Canvas& canvas, int x, int baseline, std::string_view text, int pixel_height, Pixel colour,
                    Rect clip, int fit_width) const {
    const Rect area = clip.intersect(canvas.drawable());
    if (area.width == 0 || area.height == 0)
        return;
    const int natural = fit_width > 0 ? measure(text, pixel_height) : 0;
    impl_->walk(text, pixel_height, [&](const Glyph& g, int pen) {
        const Rect box{x + fitted_pen(pen, natural, fit_width) + g.left, baseline - g.top, g.width, g.height};
        const Rect inked = box.intersect(area);
        for (int py = inked.top; py < inked.bottom(); ++py) {
            const std::uint8_t* row = &g.coverage[static_cast<std::size_t>(py - box.top) * g.width];
            for (int px = inked.left; px < inked.right(); ++px)
                if (int c = row[px - box.left])
                    canvas.blend(px, py, colour, c);
        }
    });
}

}  // namespace screens
