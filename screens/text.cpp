#include "screens/text.h"

#include <algorithm>

namespace screens {

std::vector<std::string_view> wrap_text(std::string_view text, int width, const MeasureText& measure) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos == text.size()) break;
        // Grow the line word by word while it still fits.
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        for (;;) {
            std::size_t next = text.find_first_not_of(' ', end);
            if (next == std::string_view::npos) break;
            std::size_t next_end = text.find(' ', next);
            if (next_end == std::string_view::npos) next_end = text.size();
            if (measure(text.substr(pos, next_end - pos)) > width) break;
            end = next_end;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

int visible_lines(int count, int box_height, LineMetrics metrics) {
    if (metrics.line_height <= 0 || box_height < metrics.ascent) return 0;
    return std::min(count, (box_height - metrics.ascent) / metrics.line_height + 1);
}

LabelLayout layout_label(std::string_view text, int width, int height, int pixel_height, const MeasureText& measure) {
    LabelLayout layout;
    layout.metrics = line_metrics(pixel_height);
    layout.lines = wrap_text(text, width, measure);
    layout.shown = visible_lines(static_cast<int>(layout.lines.size()), height, layout.metrics);
    return layout;
}

}  // namespace screens
