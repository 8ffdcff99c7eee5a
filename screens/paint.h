// One description of a screen's drawing, the same on every host: what to
// paint, in order, with each label's lines already broken and placed. The
// canvas presenter and the GDI painter replay it; neither lays anything out.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "screens/geometry.h"
#include "screens/model.h"
#include "screens/screen_state.h"

namespace screens {

// How a push button looks. The focused button wears the default frame.
struct ButtonLook {
    bool pressed = false;  // sunken, caption one pixel down and right
    bool focused = false;  // the dotted focus rectangle
    bool framed = false;   // the default button's black frame
};

struct DrawCommand {
    enum class Kind { fill, frame, picture, text, button };
    Kind kind = Kind::fill;
    Rect rect;                   // fill, frame, picture (scaled to it), button; text: its clip
    Colour colour = 0;           // fill, frame; text unless host_colour
    bool host_colour = false;    // text: the host's default text colour
    const Picture* picture = nullptr;
    std::string_view text;       // text: one line; button: the caption
    FontSpec font{};             // text and caption, as declared
    int pixel_height = 0;        // text and caption em height
    int x = 0, baseline = 0;     // where the pen starts, for text and caption
    // text: the width the line keeps to, if not its own (0). A face's
    // advances do not grow in step with its size, so at another scale than
    // 100% a line can come out wider than its 100% width scaled; it is then
    // drawn closer, each glyph's pen (as the face steps it) times this width
    // over the line's own, rounded, and keeps to the label it was laid out in.
    int fit_width = 0;
    ButtonLook look;             // button
    int unit = 1;                // frame, button: the width of its edges (and focus dots)
    const ElementSpec* element = nullptr;
};

// Where the glyph whose pen (as the face steps it) is at pen goes, on a line
// of this natural width drawn to fit_width (see DrawCommand::fit_width).
constexpr int fitted_pen(int pen, int natural, int fit_width) {
    if (fit_width <= 0 || natural <= fit_width) return pen;
    return static_cast<int>((static_cast<long long>(pen) * fit_width + natural / 2) / natural);
}

// Width in pixels of one line of text in this font at this em height, as the
// host's face draws it.
using MeasureAt = std::function<int(std::string_view text, const FontSpec& font, int pixel_height)>;

// The screen as it stands, back to front, at the screen's scale. Labels break
// their lines where they do at 100%, measured there, whatever the scale, and
// a line keeps to its 100% width scaled (fit_width).
// With an area (pixels), only what touches it: a redraw of part of a window.
std::vector<DrawCommand> describe(const ScreenState& screen, const MeasureAt& measure,
                                  std::optional<Rect> area = std::nullopt);

}  // namespace screens
