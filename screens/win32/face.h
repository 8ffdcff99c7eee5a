// The face every text is drawn in on Windows: the system's "Impact" if it has
// one, else the bundled stand-in, registered for this process alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "screens/model.h"

namespace screens {

// The family name GDI knows a TrueType file by (its Windows name ID 1), or
// empty if the file is not a usable TrueType font.
std::wstring truetype_family(std::span<const std::uint8_t> font);

// A copy of the font whose ascent and descent are Impact's proportions (the
// line_metrics ones), with its checksums redone, so that controls that centre
// text by the face's cell (push buttons) place it as they would Impact.
std::vector<std::uint8_t> with_impact_line_metrics(std::span<const std::uint8_t> font);

class Faces {
public:
    // Chooses the face. The bundled one is registered privately if needed.
    Faces();
    ~Faces();
    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;

    // The family fonts are created with: "Impact", or the stand-in's own name.
    const std::wstring& family() const { return family_; }
    bool bundled() const { return bundled_; }

    // The stand-in runs wider than Impact and is drawn condensed to
    // bundled_face_width_percent, as on Linux. Labels get the exact share
    // from a world transform (label_scale); push buttons draw their own
    // captions, so their fonts are condensed through lfWidth instead, as
    // closely as whole-pixel average widths allow.
    double label_scale() const;
    // At an em height in pixels: the declared size at the window's scale.
    HFONT label_font(const FontSpec& declared, int pixel_height) { return font(declared, pixel_height, false); }
    HFONT button_font(const FontSpec& declared, int pixel_height) { return font(declared, pixel_height, true); }

private:
    HFONT font(const FontSpec& declared, int pixel_height, bool condensed);
    HFONT condense(LOGFONTW lf, HFONT natural);

    struct Cached {
        FontSpec declared;
        int pixel_height = 0;
        bool condensed = false;
        HFONT handle = nullptr;
    };
    std::wstring family_ = L"Impact";
    bool bundled_ = false;
    HANDLE registered_ = nullptr;
    std::vector<std::uint8_t> patched_;
    std::vector<Cached> fonts_;
};

}  // namespace screens
