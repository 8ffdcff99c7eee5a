/*
 * Translates this program's accessible objects into AT-SPI's terms: object paths in both
 * directions, roles and their names, state bit sets, interface lists, boxes in the coordinates
 * asked for, and text queries. Text is UTF-8 counted in characters, each a byte that is not a
 * continuation byte. boundaries lists where a kind of unit starts or ends, and text_at picks the
 * span between the two boundaries around an offset; laid-out line starts, when given, replace
 * newlines as line boundaries.
 */
#include "screens/x11/atspi/tree.h"

#include <algorithm>
#include <charconv>

namespace screens::x11::atspi {

namespace {
constexpr std::string_view object_prefix = "/org/a11y/atspi/accessible/";

// Only plain non-negative decimals pass: "", "3x", "-1" and overflowing digits all give nullopt.
[[gnu::cold]] std::optional<int> number(std::string_view digits) {
    int n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty() || n < 0) return std::nullopt;
    return n;
}
}  // namespace

// Windows are /…/accessible/3, their elements /…/accessible/3_0.
[[gnu::cold]] std::string path_of(ObjectId id) {
    // Any negative window is the root, whatever its child.
    if (id.window < 0) return std::string(root_path);
    std::string path = std::string(object_prefix) + std::to_string(id.window);
    // A negative child adds nothing, so the path names the window.
    if (id.child >= 0) path += "_" + std::to_string(id.child);
    return path;
}

[[gnu::cold]] std::optional<ObjectId> parse_path(std::string_view path) {
    if (path == root_path) return ObjectId{};
    if (!path.starts_with(object_prefix)) return std::nullopt;
    path.remove_prefix(object_prefix.size());
    std::size_t cut = path.find('_');
    // Text before the first '_' is the window; "3_" and "3_0_1" fail on their child part.
    std::optional<int> window = number(path.substr(0, cut));
    if (!window) return std::nullopt;
    if (cut == std::string_view::npos) return ObjectId{*window, -1};
    std::optional<int> child = number(path.substr(cut + 1));
    if (!child) return std::nullopt;
    return ObjectId{*window, *child};
}

// Labels as GTK's labels are: readers treat them as the text they show.
[[gnu::cold]] Role role_of(AccessibleRole role) {
    switch (role) {
    case AccessibleRole::screen: return Role::frame;
    case AccessibleRole::dialog: return Role::dialog;
    case AccessibleRole::label: return Role::label;
    case AccessibleRole::push_button: return Role::push_button;
    case AccessibleRole::picture: return Role::image;
    }
    // A value outside the cases reads as a label.
    return Role::label;
}

[[gnu::cold]] std::string_view role_name(Role role) {
    switch (role) {
    case Role::dialog: return "dialog";
    case Role::frame: return "frame";
    case Role::image: return "image";
    case Role::label: return "label";
    case Role::push_button: return "push button";
    case Role::application: return "application";
    }
    return "unknown";
}

[[gnu::cold]] StateSet states_of(const AccessibleElement& element, WindowLook window) {
    StateSet set{};
    // State n sets bit n % 32 of word n / 32: state 33 is bit 1 of the second word.
    auto add = [&](State s, bool on = true) {
        auto n = static_cast<std::uint32_t>(s);
        if (on) set[n / 32] |= 1u << (n % 32);
    };
    // Every object is enabled and sensitive; visible and showing follow the window's being shown.
    add(State::enabled);
    add(State::sensitive);
    add(State::visible, window.shown);
    add(State::showing, window.shown);
    switch (element.role) {
    // A dialog is modal and then, like a screen, active when its window is shown and active.
    case AccessibleRole::dialog: add(State::modal); [[fallthrough]];
    case AccessibleRole::screen: add(State::active, window.shown && window.active); break;
    case AccessibleRole::push_button:
        add(State::focusable, element.states.focusable);
        // Focus counts only in a shown window.
        add(State::focused, element.states.focused && window.shown);
        add(State::is_default, element.states.is_default);
        add(State::pressed, element.states.pressed);
        break;
    case AccessibleRole::label:
    case AccessibleRole::picture: break;
    }
    return set;
}

std::vector<std::string_view> interfaces_of_application() { return {accessible_interface, application_interface}; }

[[gnu::cold]] std::vector<std::string_view> interfaces_of(const AccessibleElement& element) {
    std::vector<std::string_view> out{accessible_interface, component_interface};
    if (element.pressable) out.push_back(action_interface);
    if (element.role == AccessibleRole::label || element.role == AccessibleRole::dialog) out.push_back(text_interface);
    return out;
}

[[gnu::cold]] Rect box_in(Rect box, Coords coords, Rect window, Rect parent) {
    // Screen coordinates keep the box; otherwise the chosen origin is subtracted: left 110 in a
    // window at 100 becomes 10.
    Rect origin = coords == Coords::window ? window : coords == Coords::parent ? parent : Rect{};
    return {box.left - origin.left, box.top - origin.top, box.width, box.height};
}

// ---------------------------------------------------------------- text

namespace {
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The characters' starts, in bytes, and the end.
[[gnu::cold]] std::vector<std::size_t> character_starts(std::string_view utf8) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if (!continuation(utf8[i])) starts.push_back(i);
    starts.push_back(utf8.size());
    return starts;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool sentence_end(char c) { return c == '.' || c == '!' || c == '?'; }

// Where each kind of boundary falls, in characters, 0 and the end included.
[[gnu::cold]] std::vector<int> boundaries(std::string_view utf8, Boundary kind, std::span<const int> lines) {
    std::vector<std::size_t> starts = character_starts(utf8);
    const int count = static_cast<int>(starts.size()) - 1;
    // Given line starts replace newlines for both line kinds; only ones that rise and fall
    // strictly inside the text are kept.
    if (!lines.empty() && (kind == Boundary::line_start || kind == Boundary::line_end)) {
        std::vector<int> out{0};
        for (int l : lines)
            if (l > out.back() && l < count) out.push_back(l);
        if (count > 0) out.push_back(count);
        return out;
    }
    // Character i's first byte; a multibyte character's is never a space or a mark.
    auto at = [&](int i) { return utf8[starts[i]]; };
    std::vector<int> out{0};
    // 0 and the end are added outside the loop, so neither repeats; an empty text gives just {0}.
    for (int i = 1; i < count; ++i) {
        char before = at(i - 1), here = at(i);
        bool is = false;
        switch (kind) {
        case Boundary::character: is = true; break;
        case Boundary::word_start: is = space(before) && !space(here); break;
        case Boundary::word_end: is = !space(before) && space(here); break;
        // A sentence starts after its predecessor's mark and the spaces after it.
        case Boundary::sentence_start:
            if (space(before) && !space(here)) {
                // In "Hi. Yo", at Y the walk back passes the space to '.', so 4 is a sentence
                // start.
                int j = i - 1;
                while (j > 0 && space(at(j))) --j;
                is = sentence_end(at(j));
            }
            break;
        case Boundary::sentence_end: is = sentence_end(before) && space(here); break;
        case Boundary::line_start: is = before == '\n'; break;
        case Boundary::line_end: is = here == '\n'; break;
        }
        if (is) out.push_back(i);
    }
    if (count > 0) out.push_back(count);
    return out;
}
}  // namespace

[[gnu::cold]] int character_count(std::string_view utf8) {
    return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return !continuation(c); }));
}

[[gnu::cold]] std::string slice(std::string_view utf8, int start, int end) {
    std::vector<std::size_t> starts = character_starts(utf8);
    const int count = static_cast<int>(starts.size()) - 1;
    // An end below zero or past the text means the end, and start is held between 0 and end:
    // slice("aéb", 1, 2) is "é".
    if (end < 0 || end > count) end = count;
    start = std::clamp(start, 0, end);
    return std::string(utf8.substr(starts[start], starts[end] - starts[start]));
}

[[gnu::cold]] std::optional<Boundary> boundary_of_granularity(std::uint32_t granularity) {
    switch (granularity) {
    case 0: return Boundary::character;
    case 1: return Boundary::word_start;
    case 2: return Boundary::sentence_start;
    case 3:
    case 4: return Boundary::line_start;  // a paragraph as a line: readers go line by line either way
    }
    // Any other granularity has no boundary here.
    return std::nullopt;
}

[[gnu::cold]] TextRange text_at(std::string_view utf8, int offset, Boundary boundary, std::span<const int> lines) {
    const int count = character_count(utf8);
    // Outside the text the range is empty, at the offset held within 0 and the count.
    if (offset < 0 || offset >= count) return {"", std::clamp(offset, 0, count), std::clamp(offset, 0, count)};
    std::vector<int> at = boundaries(utf8, boundary, lines);
    // boundaries starts with 0, so the one before the first boundary past offset exists: "Hi Yo"
    // by word starts has 0, 3, 5, and offset 1 gives "Hi ", 0 to 3.
    auto next = std::upper_bound(at.begin(), at.end(), offset);
    int end = next == at.end() ? count : *next;
    int start = *std::prev(next);
    return {slice(utf8, start, end), start, end};
}

}  // namespace screens::x11::atspi
