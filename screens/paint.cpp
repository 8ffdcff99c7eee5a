/*
 * Builds, for one screen at its scale, the ordered list of draw commands the presenters replay. It
 * starts with a fill of the whole screen in its back colour, then takes the elements from last
 * listed to first, skipping those outside the asked area. A panel gives a fill and a frame, a
 * picture one picture command, a label one text command per shown line, and a button one button
 * command with its caption already placed.
 */
#include "screens/paint.h"

#include "screens/text.h"

namespace screens {

namespace {

void describe_label(std::vector<DrawCommand>& out, const ElementSpec& e, std::string_view text,
                    const MeasureAt& measure, Scale scale) {
    Rect box = pixel_rect(e, scale);
    int size = scale.font_pixels(e.font);
    // Laid out at 100% and placed through the scale, so every scale breaks
    // and spaces lines as the screens were laid out. A word wider than its
    // label (only a path in a message is) is broken at the edge rather than
    // cut off there.
    int base_size = e.font.pixel_height();
    // Width, height and measure are all taken at 100%, so the same words end each line at every
    // scale.
    LabelLayout layout = layout_label(
        text, pixel_rect(e).width, pixel_rect(e).height, base_size,
        [&](std::string_view s) { return measure(s, e.font, base_size); }, LongWords::broken);
    for (int i = 0; i < layout.shown; ++i) {
        // Baselines step one line height down from the ascent at 100%, then go through the scale
        // the same way as the box, so lines keep their 100% spacing, scaled.
        int baseline_at_100 = i * layout.metrics.line_height + layout.metrics.ascent;
        std::string_view line = layout.lines[static_cast<std::size_t>(i)];
        int fit_width = 0;
        // This runs only off 100%. Room is the line's 100% width, scaled; if the face at the
        // scaled size draws the line wider than that, fit_width asks the renderer to close it up
        // to room. Otherwise 0 keeps the line's own width.
        if (scale != Scale{}) {
            int room = scale.px(measure(line, e.font, base_size) * twips_per_pixel);
            if (measure(line, e.font, size) > room) fit_width = room;
        }
        out.push_back({.kind = DrawCommand::Kind::text,
                       .rect = box,
                       .colour = e.text_colour.value_or(0),
                       .host_colour = !e.text_colour,
                       .text = line,
                       .font = e.font,
                       .pixel_height = size,
                       .x = box.left,
                       .baseline = box.top + scale.px(baseline_at_100 * twips_per_pixel),
                       .fit_width = fit_width,
                       .element = &e});
    }
}

void describe_button(std::vector<DrawCommand>& out, const ElementSpec& e, const ScreenState& s,
                     const MeasureAt& measure) {
    Rect r = pixel_rect(e, s.scale);
    bool focused = s.focus.focused() == &e;
    // A focused button is also framed, so focus and the default frame always go together.
    ButtonLook look{.pressed = s.pressed() == &e, .focused = focused, .framed = focused};
    int size = s.scale.font_pixels(e.font);
    LineMetrics m = line_metrics(size);
    int shift = look.pressed ? s.scale.unit() : 0;
    // The caption is centred: x is half the spare width in, so a width of 75 and a caption of 35
    // give left + 20. The baseline centres one line box and adds its ascent. A pressed button
    // shifts both by one scale unit.
    out.push_back({.kind = DrawCommand::Kind::button,
                   .rect = r,
                   .text = s.text(e),
                   .font = e.font,
                   .pixel_height = size,
                   .x = r.left + (r.width - measure(s.text(e), e.font, size)) / 2 + shift,
                   .baseline = r.top + (r.height - m.line_height) / 2 + m.ascent + shift,
                   .look = look,
                   .unit = s.scale.unit(),
                   .element = &e});
}

}  // namespace

std::vector<DrawCommand> describe(const ScreenState& s, const MeasureAt& measure, std::optional<Rect> area) {
    const ScreenSpec& declared = s.declared();
    std::vector<DrawCommand> out;
    out.reserve(declared.elements.size() * 2 + 1);
    out.push_back(
        {.kind = DrawCommand::Kind::fill, .rect = screen_rect(declared, s.scale), .colour = declared.back_colour});
    // Last listed first, so each element covers those listed after it.
    for (auto it = declared.elements.rbegin(); it != declared.elements.rend(); ++it) {
        const ElementSpec& e = *it;
        Rect r = pixel_rect(e, s.scale);
        if (area && r.intersect(*area).empty()) continue;
        switch (e.kind) {
        case ElementKind::panel:
            out.push_back({.kind = DrawCommand::Kind::fill, .rect = r, .colour = e.fill_colour, .element = &e});
            out.push_back({.kind = DrawCommand::Kind::frame,
                           .rect = r,
                           .colour = e.border_colour,
                           .unit = s.scale.unit(),
                           .element = &e});
            break;
        case ElementKind::picture:
            out.push_back({.kind = DrawCommand::Kind::picture, .rect = r, .picture = e.picture, .element = &e});
            break;
        case ElementKind::label: describe_label(out, e, s.text(e), measure, s.scale); break;
        case ElementKind::button: describe_button(out, e, s, measure); break;
        }
    }
    return out;
}

}  // namespace screens
