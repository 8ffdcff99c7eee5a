// Text drawn with FreeType into a Canvas; the faces are found through
// fontconfig (system_fonts.h).
#include "screens/presenter/font.h"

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
#include "screens/presenter/system_fonts.h"
#include "screens/utf8.h"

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

// Where a character is drawn from: which face (0: the typeface's own, then
// its fallbacks) and which glyph. Glyph 0 of face 0 is the missing-glyph box.
struct Source {
    std::size_t face = 0;
    FT_UInt glyph = 0;
};

// Everything rendered at one pixel height, by character. Most texts are
// Latin-1, which an array covers; the rest go in a map.
struct SizeCache {
    std::array<std::optional<Glyph>, 256> latin;
    std::unordered_map<char32_t, Glyph> others;
    std::unordered_map<std::uint64_t, int> kerning;  // (left << 32 | right) -> pixels
};

std::string family_of(FT_Face face) { return face->family_name ? face->family_name : ""; }

}  // namespace

struct Typeface::Impl {
    FT_Library library = nullptr;
    // The typeface's own face, then its fallbacks as drawing first needs them.
    mutable std::vector<FT_Face> faces;
    mutable std::vector<FaceFile> opened;  // the fallbacks' files, for faces[1..]
    mutable std::vector<int> face_sizes;   // the size last set on each face
    std::string family;
    FindFallbacks find_fallbacks;
    mutable std::array<std::optional<Source>, 256> latin_sources;
    mutable std::unordered_map<char32_t, Source> other_sources;
    mutable std::unordered_map<int, SizeCache> sizes;
    mutable int cached_height = 0;
    mutable SizeCache* cached = nullptr;

    explicit Impl(FindFallbacks fallbacks) : find_fallbacks(std::move(fallbacks)) {
        if (FT_Init_FreeType(&library) != 0)
            throw std::runtime_error("FreeType could not be initialised");
    }
    ~Impl() {
        for (FT_Face face : faces) FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    FT_Face own() const { return faces.front(); }

    // The typeface's own face, if FreeType can scale it.
    bool adopt_own(FT_Error error, FT_Face loaded) {
        if (!adopt(error, loaded))
            return false;
        family = family_of(loaded);
        return true;
    }

    // Takes the face only if FreeType can scale it.
    bool adopt(FT_Error error, FT_Face loaded) const {
        if (error != 0)
            return false;
        if (!FT_IS_SCALABLE(loaded)) {
            FT_Done_Face(loaded);
            return false;
        }
        faces.push_back(loaded);
        face_sizes.push_back(0);
        return true;
    }

    SizeCache& cache_for(int pixel_height) const {
        if (cached_height != pixel_height || !cached) {
            cached = &sizes[pixel_height];
            cached_height = pixel_height;
        }
        return *cached;
    }

    const Source* source_of(char32_t c) const {
        if (c < 256)
            return latin_sources[c] ? &*latin_sources[c] : nullptr;
        auto it = other_sources.find(c);
        return it == other_sources.end() ? nullptr : &it->second;
    }
    void set_source(char32_t c, Source s) const {
        if (c < 256) latin_sources[c] = s;
        else other_sources[c] = s;
    }

    // The fallback face in this file, opened once; none if FreeType cannot
    // scale it.
    std::optional<std::size_t> fallback_face(const FaceFile& file) const {
        for (std::size_t k = 0; k < opened.size(); ++k)
            if (opened[k].path == file.path && opened[k].index == file.index) return k + 1;
        FT_Face face = nullptr;
        FT_Error error = FT_New_Face(library, file.path.c_str(), file.index, &face);
        if (!adopt(error, face)) return std::nullopt;
        opened.push_back(file);
        return faces.size() - 1;
    }

    // Finds where every character of text not yet placed comes from: the
    // own face, else one fallback asked for all of them at once, else the
    // missing-glyph box.
    void place_characters(std::string_view text) const {
        std::u32string missing;
        for_each_character(text, [&](char32_t c) {
            if (source_of(c)) return;
            if (FT_UInt glyph = FT_Get_Char_Index(own(), c)) set_source(c, {0, glyph});
            else if (missing.find(c) == std::u32string::npos) missing += c;
        });
        if (missing.empty()) return;
        std::vector<std::optional<FaceFile>> files;
        if (find_fallbacks) files = find_fallbacks(missing);
        for (std::size_t i = 0; i < missing.size(); ++i) {
            Source source;  // the box
            if (i < files.size() && files[i])
                if (std::optional<std::size_t> face = fallback_face(*files[i]))
                    if (FT_UInt glyph = FT_Get_Char_Index(faces[*face], missing[i])) source = {*face, glyph};
            set_source(missing[i], source);
        }
    }

    // Setting a size re-runs the face's hinting set-up, so only on change.
    // False if the face would not take the size: it may then still hold the
    // size set before, and glyphs of that size must not pass for this one.
    bool use_size(std::size_t face, int pixel_height) const {
        if (face_sizes[face] != pixel_height) {
            if (FT_Set_Pixel_Sizes(faces[face], 0, static_cast<FT_UInt>(pixel_height)) != 0) {
                face_sizes[face] = 0;  // unknown: set again on the next call
                return false;
            }
            face_sizes[face] = pixel_height;
        }
        return true;
    }

    // A size the face would not take shows nothing and measures nothing, and
    // nothing of it is kept, so a later call can try again.
    const Glyph& glyph(SizeCache& cache, char32_t c, Source source, int pixel_height) const {
        static const Glyph nothing;
        std::optional<Glyph>* latin = c < 256 ? &cache.latin[c] : nullptr;
        if (latin && *latin)
            return **latin;
        if (!latin)
            if (auto it = cache.others.find(c); it != cache.others.end())
                return it->second;
        if (!use_size(source.face, pixel_height))
            return nothing;
        Glyph g;
        FT_Face face = faces[source.face];
        if (FT_Load_Glyph(face, source.glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) {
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
        if (latin)
            return latin->emplace(std::move(g));
        return cache.others.emplace(c, std::move(g)).first->second;
    }

    // Only between two glyphs of the own face: a fallback's pairs are its own.
    int kerning(SizeCache& cache, char32_t a, Source from, char32_t b, Source to, int pixel_height) const {
        if (from.face != 0 || to.face != 0)
            return 0;
        auto key = static_cast<std::uint64_t>(a) << 32 | b;
        if (auto it = cache.kerning.find(key); it != cache.kerning.end())
            return it->second;
        if (!use_size(0, pixel_height))
            return 0;
        FT_Vector k{};
        FT_Get_Kerning(own(), from.glyph, to.glyph, FT_KERNING_DEFAULT, &k);
        int pixels = static_cast<int>((k.x + 32) >> 6);
        cache.kerning.emplace(key, pixels);
        return pixels;
    }

    // Walks the line as both measure and draw see it: character by
    // character, whole-pixel pen positions, advances and kerning. Returns
    // the final pen.
    template <class Each>
    int walk(std::string_view text, int pixel_height, Each each) const {
        if (pixel_height <= 0)
            return 0;
        SizeCache& cache = cache_for(pixel_height);
        const bool kerns = FT_HAS_KERNING(own());
        int pen = 0;
        bool first = true, placed = false;
        char32_t previous = 0;
        Source previous_source;
        for_each_character(text, [&](char32_t c) {
            const Source* source = source_of(c);
            if (!source && !placed) {
                place_characters(text);  // the rest of the line too, in one look-up
                placed = true;
                source = source_of(c);
            }
            const Source s = source ? *source : Source{};
            if (kerns && !first)
                pen += kerning(cache, previous, previous_source, c, s, pixel_height);
            const Glyph& g = glyph(cache, c, s, pixel_height);
            each(g, pen);
            pen += g.advance;
            previous = c;
            previous_source = s;
            first = false;
        });
        return pen;
    }
};

Typeface::Typeface(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Typeface::~Typeface() = default;

std::unique_ptr<Typeface> Typeface::open_bundled(FindFallbacks fallbacks) {
    auto impl = std::make_unique<Impl>(std::move(fallbacks));
    auto bytes = bundled_face();
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(impl->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
    if (!impl->adopt_own(error, face))
        throw std::runtime_error("the bundled face could not be loaded");
    // Condensed to Impact's widths, for which the screens were laid out.
    FT_Matrix condense{static_cast<FT_Fixed>(0x10000L * bundled_face_width_percent / 100), 0, 0, 0x10000L};
    FT_Set_Transform(impl->own(), &condense, nullptr);
    return std::unique_ptr<Typeface>(new Typeface(std::move(impl)));
}

std::unique_ptr<Typeface> Typeface::open(FindFallbacks fallbacks) {
    if (std::optional<FaceFile> file = system_impact()) {
        auto impl = std::make_unique<Impl>(fallbacks);
        FT_Face face = nullptr;
        FT_Error error = FT_New_Face(impl->library, file->path.c_str(), file->index, &face);
        if (impl->adopt_own(error, face))
            return std::unique_ptr<Typeface>(new Typeface(std::move(impl)));
    }
    return open_bundled(std::move(fallbacks));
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
