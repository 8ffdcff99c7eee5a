// The face every text is drawn in: the host's "Impact" where fontconfig finds
// it, else the bundled stand-in compiled into the program. A character the
// face lacks comes from a fallback face that fontconfig names for it, else
// it is the face's missing-glyph box.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screens/canvas.h"
#include "screens/text.h"

namespace screens {

// The bundled stand-in face (TrueType), compiled in at build time.
std::span<const std::uint8_t> bundled_face();

// A face in a font file: the file and the face's index in it.
struct FaceFile {
    std::string path;
    int index = 0;
};

// For each of the characters the face lacks, a face that has it, if any. Asked
// only when a text holds such a character, once for those of one text.
using FindFallbacks = std::function<std::vector<std::optional<FaceFile>>(std::u32string_view missing)>;

// The system's: fontconfig's best outline face for each character, asked in
// a child process (see child_query.h).
std::vector<std::optional<FaceFile>> system_fallbacks(std::u32string_view missing);

class Typeface {
public:
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    // The host's "Impact" if it has one, else the bundled face. Throws
    // std::runtime_error only if even the bundled face cannot be loaded.
    // fontconfig is asked in a child process: where it cannot run, or fails
    // (as it may with little memory), the bundled face serves.
    static std::unique_ptr<Typeface> open(FindFallbacks fallbacks = system_fallbacks);
    static std::unique_ptr<Typeface> open_bundled(FindFallbacks fallbacks = system_fallbacks);

    // Family name of the loaded face ("Impact", "Anton", ...).
    const std::string& family() const;

    // Texts are UTF-8 (see utf8.h).
    // Advance width of a single line of text, in pixels, at this em height.
    int measure(std::string_view text, int pixel_height) const;

    // Draws one line with its left edge at x and its baseline at y, blending
    // glyph coverage in colour, touching no pixel outside clip. With a
    // fit_width narrower than the line, its glyphs are drawn closer to keep
    // to it (see DrawCommand::fit_width).
    void draw(Canvas& canvas, int x, int baseline, std::string_view text, int pixel_height, Pixel colour,
              Rect clip, int fit_width = 0) const;

private:
    struct Impl;
    explicit Typeface(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace screens
