/*
 * Wraps text into lines at blanks by measured width, and works out how many lines fit a label's
 * height. wrap_text splits at line feeds and hands each paragraph to wrap_paragraph. That one
 * grows a line word by word from its start while the measured span still fits. In broken mode a
 * word too wide for any line is cut by fitting_prefix. Lines are views into the caller's text, so
 * they live only as long as it.
 */
#include "screens/text.h"

#include <algorithm>

namespace screens {

namespace {

// Where a word wider than width is cut: the longest start of it that fits,
// and at least one character, never inside a UTF-8 sequence.
std::size_t fitting_prefix(std::string_view word, int width, const MeasureText& measure) {
    // The first whole character is always taken, even if it alone is too wide, so each cut moves
    // forward.
    std::size_t cut = 0;
    for (std::size_t next = 1; next <= word.size(); ++next) {
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence; a cut there would split a
        // character.
        if (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) continue;
        if (cut > 0 && measure(word.substr(0, next)) > width) break;
        cut = next;
    }
    return cut;
}

void wrap_paragraph(std::string_view text, int width, const MeasureText& measure, LongWords long_words,
                    std::vector<std::string_view>& lines) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos == text.size()) break;
        // Grow the line word by word while it still fits.
        std::size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        // The too-wide word's prefix becomes its own line and the rest starts the next pass; with
        // width 3 and three letters fitting, abcdefg gives abc, def, g.
        if (long_words == LongWords::broken && measure(text.substr(pos, end - pos)) > width) {
            std::size_t cut = fitting_prefix(text.substr(pos, end - pos), width, measure);
            lines.push_back(text.substr(pos, cut));
            pos += cut;
            continue;
        }
        for (;;) {
            std::size_t next = text.find_first_not_of(' ', end);
            if (next == std::string_view::npos) break;
            std::size_t next_end = text.find(' ', next);
            if (next_end == std::string_view::npos) next_end = text.size();
            // The whole span from the line's start is measured, inner blanks included, not word
            // widths added up.
            if (measure(text.substr(pos, next_end - pos)) > width) break;
            end = next_end;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
}

}  // namespace

std::vector<std::string_view> wrap_text(std::string_view text, int width, const MeasureText& measure,
                                        LongWords long_words) {
    std::vector<std::string_view> lines;
    // With no line feed, the whole text is one paragraph; an empty text gives no lines at all.
    if (text.find('\n') == std::string_view::npos) {
        wrap_paragraph(text, width, measure, long_words, lines);
        return lines;
    }
    for (std::size_t start = 0;;) {
        std::size_t end = text.find('\n', start);
        std::string_view paragraph = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t before = lines.size();
        wrap_paragraph(paragraph, width, measure, long_words, lines);
        // An empty paragraph still yields a line: a\n\nb gives a, an empty line, b, and a trailing
        // line feed ends with an empty line.
        if (lines.size() == before) lines.push_back({});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

int visible_lines(int count, int box_height, LineMetrics metrics) {
    // The first baseline lies one ascent down, each next one a line height lower. At pixel height
    // 20, ascent is 20 and line height 24, so a box 50 high shows (50 - 20) / 24 + 1 = 2 lines.
    if (metrics.line_height <= 0 || box_height < metrics.ascent) return 0;
    return std::min(count, (box_height - metrics.ascent) / metrics.line_height + 1);
}

LabelLayout layout_label(std::string_view text, int width, int height, int pixel_height, const MeasureText& measure,
                         LongWords long_words) {
    LabelLayout layout;
    layout.metrics = line_metrics(pixel_height);
    layout.lines = wrap_text(text, width, measure, long_words);
    layout.shown = visible_lines(static_cast<int>(layout.lines.size()), height, layout.metrics);
    return layout;
}

}  // namespace screens
