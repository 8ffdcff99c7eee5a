/*
 * Turns a shown screen's declared elements and current state into what a screen reader is told,
 * and maps a label's characters to boxes on screen. describe_accessible describes every non-panel
 * element, sorts them into reading order, and names the screen after its first label or, for a
 * dialog, its title. A button's description comes from the flow, as the first set_text of its
 * hover actions. lay_out_accessible_text lays the label out again at 100% and scales the measured
 * widths, giving one box per code point.
 */
#include "screens/accessible.h"

#include <algorithm>

#include "screens/flow.h"
#include "screens/language.h"
#include "screens/text.h"

namespace screens {

namespace {
// What the button's hover writes in the hint line, if it writes anything.
std::string_view hint_of(const ScreenFlow* flow, const ScreenState& screen, const ElementSpec& button) {
    if (!flow) return {};
    // The lookup uses this screen's name, so a hover binding for a same-named button on another
    // screen is never used. Any actions before the first set_text are passed over.
    const ActionList* actions = flow->find(screen.declared().name, button.name, Event::OnPointerMove);
    if (!actions) return {};
    // In the player's language, as the hint line itself shows it.
    for (const Action& a : *actions)
        if (a.kind == ActionKind::set_text) {
            const ElementSpec* line = screen.declared().find(a.element);
            // The text is translated in the context of the element it is written into, not the
            // button. A target that the screen does not declare gets the text untranslated.
            return line ? translate(text_context(screen.declared(), *line), a.text) : a.text;
        }
    return {};
}

AccessibleElement describe_element(const ScreenState& screen, const ElementSpec& e, Rect window,
                                   const AccessibleContext& context) {
    Rect box = pixel_rect(e, screen.scale);
    // This is the element's scaled box, moved by the window's origin so that it is in screen
    // pixels.
    AccessibleElement out{.element = &e, .box = {window.left + box.left, window.top + box.top, box.width, box.height}};
    switch (e.kind) {
    case ElementKind::label:
        out.role = AccessibleRole::label;
        out.name = out.text = screen.text(e);
        break;
    case ElementKind::button:
        out.role = AccessibleRole::push_button;
        out.name = screen.text(e);
        out.description = hint_of(context.flow, screen, e);
        out.pressable = true;
        // is_default follows the focus alone, while focused also needs the screen to be active. A
        // button on an inactive screen can therefore report default without focus.
        out.states = {.focusable = true,
                      .focused = context.active && screen.focus.focused() == &e,
                      .is_default = screen.focus.focused() == &e,
                      .pressed = screen.pressed() == &e};
        break;
    case ElementKind::picture: out.role = AccessibleRole::picture; break;
    // Panels keep the default label role and no name, but describe_accessible skips them before
    // this is called.
    case ElementKind::panel: break;
    }
    return out;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "aé" is three
// bytes and counts 2.
int characters(std::string_view utf8) {
    return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}
}  // namespace

// Matches by address, so element must be the ElementSpec from the screen's declared list, not a
// copy.
const AccessibleElement* AccessibleScreen::find(const ElementSpec& element) const {
    for (const AccessibleElement& c : children)
        if (c.element == &element) return &c;
    return nullptr;
}

AccessibleScreen describe_accessible(const ScreenState& screen, Rect window, AccessibleContext context) {
    const ScreenSpec& declared = screen.declared();
    AccessibleScreen out;
    for (const ElementSpec& e : declared.elements)
        if (e.kind != ElementKind::panel) out.children.push_back(describe_element(screen, e, window, context));
    // Declared top of the stacking order first; stable, so ties keep that.
    std::stable_sort(out.children.begin(), out.children.end(), [](const auto& a, const auto& b) {
        return a.element->top != b.element->top ? a.element->top < b.element->top : a.element->left < b.element->left;
    });

    out.self = {.role = context.dialog ? AccessibleRole::dialog : AccessibleRole::screen, .box = window};
    auto first_label = std::find_if(out.children.begin(), out.children.end(),
                                    [](const auto& c) { return c.role == AccessibleRole::label; });
    // A dialog is named by its title and carries the first label's text as its message. A plain
    // screen takes its first label in reading order as its name, and has no name if it has no
    // label.
    if (context.dialog) {
        out.self.name = declared.title;
        if (first_label != out.children.end()) out.self.text = first_label->text;
    } else if (first_label != out.children.end()) {
        out.self.name = first_label->text;
    }
    return out;
}

// Laid out as paint.cpp lays out a label: at 100%, placed through the scale.
AccessibleTextLayout lay_out_accessible_text(const ScreenState& screen, const ElementSpec& label, Rect window,
                                             const MeasureAt& measure) {
    const std::string_view text = screen.text(label);
    const int base_size = label.font.pixel_height();
    const Rect declared = pixel_rect(label);
    auto width = [&](std::string_view s) { return measure(s, label.font, base_size); };
    // The layout is done at the declared pixel size with the base font size, and every position
    // then goes through at(). The line breaks are therefore the same at every scale.
    LabelLayout layout = layout_label(text, declared.width, declared.height, base_size, width, LongWords::broken);
    const Scale scale = screen.scale;
    const Rect box = pixel_rect(label, scale);
    auto at = [&](int pixels_at_100) { return scale.px(pixels_at_100 * twips_per_pixel); };

    AccessibleTextLayout out;
    out.boxes.reserve(static_cast<std::size_t>(characters(text)));
    std::size_t done = 0;  // bytes of text given boxes so far
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const std::string_view line = layout.lines[i];
        // An empty line between two line feeds has no place in the text: it
        // starts after the first feed past the line before.
        const bool inside = line.data() >= text.data() && line.data() <= text.data() + text.size();
        const std::size_t line_start = inside ? static_cast<std::size_t>(line.data() - text.data())
                                              : std::min(text.size(), text.find('\n', done) + 1);
        // Lines past layout.shown are cut off: their boxes sit at the label's bottom edge with
        // zero height and zero width.
        const bool shown = static_cast<int>(i) < layout.shown;
        const int top = window.top + box.top + (shown ? at(static_cast<int>(i) * layout.metrics.line_height) : box.height);
        const int height = shown ? at(layout.metrics.line_height) : 0;
        // The blanks and line feed dropped before this line end the one before.
        for (std::size_t b = done; b < line_start; ++b)
            if ((text[b] & 0xC0) != 0x80) {
                Rect last = out.boxes.empty() ? Rect{window.left + box.left, top, 0, height} : out.boxes.back();
                out.boxes.push_back({last.left + last.width, last.top, 0, last.height});
            }
        // If "ab cd" is laid out as lines "ab" and "cd", the blank at byte 2 gets an empty box at
        // b's right edge, and line_starts becomes {0, 3}.
        out.line_starts.push_back(characters(text.substr(0, line_start)));
        for (std::size_t c = 0; c < line.size(); ++c) {
            if ((line[c] & 0xC0) == 0x80) continue;
            std::size_t next = c + 1;
            while (next < line.size() && (line[next] & 0xC0) == 0x80) ++next;
            // Each box runs from the measured width of the line before this character to the width
            // including it.
            const int left = shown ? at(width(line.substr(0, c))) : 0;
            const int right = shown ? at(width(line.substr(0, next))) : 0;
            out.boxes.push_back({window.left + box.left + left, top, right - left, height});
        }
        done = line_start + line.size();
    }
    // Bytes after the last line, such as a trailing feed, still get one empty box per character.
    // Each goes after the last box, or at the label's top-left if there is none.
    for (std::size_t b = done; b < text.size(); ++b)
        if ((text[b] & 0xC0) != 0x80) {
            Rect last = out.boxes.empty() ? Rect{window.left + box.left, window.top + box.top, 0, 0} : out.boxes.back();
            out.boxes.push_back({last.left + last.width, last.top, 0, last.height});
        }
    // With no lines laid out, one line starting at 0 is still reported.
    if (out.line_starts.empty()) out.line_starts.push_back(0);
    return out;
}

}  // namespace screens
