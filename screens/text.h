// How a label's text is laid out: broken at blanks into lines no wider than the
// label, placed by Impact's vertical proportions, cut off at the label's bottom.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace screens {

// Impact's ascent is about 1.009 em and its line height about 1.215 em. Lines
// are placed by these proportions whatever face draws them, since the screens
// were laid out for Impact.
struct LineMetrics {
    int ascent = 0;
    int line_height = 0;
};
constexpr LineMetrics line_metrics(int pixel_height) {
    return {(pixel_height * 1009 + 500) / 1000, (pixel_height * 1215 + 500) / 1000};
}

// The bundled stand-in face runs wider than Impact; every host draws it
// condensed to this share of its natural width, so that texts laid out for
// Impact fit their labels.
inline constexpr int bundled_face_width_percent = 92;

using MeasureText = std::function<int(std::string_view)>;

// What becomes of a word wider than the line: it stands alone on its line
// (declared texts), or it is broken where it reaches the edge (a path in a
// message, which has no blanks to break at).
enum class LongWords { stand_alone, broken };

// Breaks text at blanks so that no line is wider than width; a line feed
// always breaks, and two make an empty line. Blanks at a break are dropped.
std::vector<std::string_view> wrap_text(std::string_view text, int width, const MeasureText& measure,
                                        LongWords long_words = LongWords::stand_alone);

// How many of count lines show in a box of this height: a line shows while its
// baseline lies within the box (its descenders may be clipped).
int visible_lines(int count, int box_height, LineMetrics metrics);

// A label's text laid out in its box (pixels): all its lines, and how many show.
struct LabelLayout {
    std::vector<std::string_view> lines;
    int shown = 0;
    LineMetrics metrics;

    bool complete() const { return shown == static_cast<int>(lines.size()); }
};
LabelLayout layout_label(std::string_view text, int width, int height, int pixel_height, const MeasureText& measure,
                         LongWords long_words = LongWords::stand_alone);

}  // namespace screens
