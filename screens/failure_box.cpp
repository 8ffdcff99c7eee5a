/*
 * Lays out the failure box once, at construction. The message is wrapped to the text width with
 * the caller's measure, and the line count then sets the heights of the label, the inner panel,
 * the button's row and the whole window. Every size is worked out in pixels and multiplied by px
 * to give twips.
 */
#include "screens/failure_box.h"

#include <algorithm>

#include "screens/language.h"
#include "screens/text.h"

namespace screens {

namespace {
constexpr int px = twips_per_pixel;  // the box is laid out in whole pixels
constexpr int width = 420, margin = 12, button_width = 90, button_height = 27;
constexpr Colour frame_colour = 0x00404040;
}  // namespace

FailureBox::FailureBox(std::string_view title, std::string message, const MeasureAt& measure)
    : title_(title), message_(std::move(message)) {
    const FontSpec& font = size_1125;
    int text_width = width - 2 * margin;
    auto lines = wrap_text(message_, text_width, [&](std::string_view s) { return measure(s, font, font.pixel_height()); },
                           LongWords::broken);
    // An empty message still reserves one line, and past max_lines the box stops growing: 20
    // wrapped lines size the label for 14.
    int count = std::clamp(static_cast<int>(lines.size()), 1, max_lines);
    int text_height = count * line_metrics(font.pixel_height()).line_height;
    int button_top = margin + text_height + margin;
    // Margin, text, margin, button, margin, so the height is text_height + 63 pixels.
    int height = button_top + button_height + margin;
    // The button is centred at (420 - 90) / 2 = 165 pixels from the left.
    elements_ = {{
        {.name = "Command1", .kind = ElementKind::button, .left = (width - button_width) / 2 * px,
         .top = button_top * px, .width = button_width * px, .height = button_height * px, .text = translate("FailureBox.Command1", "OK"),
         .font = size_1425},
        {.name = "Label1", .kind = ElementKind::label, .left = margin * px, .top = margin * px, .width = text_width * px,
         .height = text_height * px, .text = message_, .font = font},
        {.name = "Shape1", .kind = ElementKind::panel, .left = (margin / 2) * px, .top = (margin / 2) * px,
         .width = (width - margin) * px, .height = (text_height + margin) * px},
        {.name = "Shape2", .kind = ElementKind::panel, .left = 0, .top = 0, .width = width * px, .height = height * px,
         .fill_colour = light_blue, .border_colour = frame_colour},
    }};
    spec_ = {.name = screen_name, .title = title_, .width = width * px, .height = height * px,
             .start_position = StartPosition::centred, .elements = elements_};
}

}  // namespace screens
