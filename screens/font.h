// The face every text is drawn in: the host's "Impact" where fontconfig finds
// it, else the bundled stand-in compiled into the program.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "screens/canvas.h"
#include "screens/text.h"

namespace screens {

// The bundled stand-in face (TrueType), compiled in at build time.
std::span<const std::uint8_t> bundled_face();

class Typeface {
public:
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    // The host's "Impact" if it has one, else the bundled face. Throws
    // std::runtime_error only if even the bundled face cannot be loaded.
    static std::unique_ptr<Typeface> open();
    static std::unique_ptr<Typeface> open_bundled();

    // Family name of the loaded face ("Impact", "Anton", ...).
    const std::string& family() const;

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
