// Readers' calls on the Text interface: a label's text by the boundaries
// they ask for, lines as drawn, and each character's box.
#include "screens/x11/atspi/connections.h"

#include <algorithm>
#include <span>

namespace screens::x11::atspi {

// The box around the characters from start to end, as drawn.
[[gnu::cold]] Rect Bridge::Connections::text_box(const Object& o, int start, int end) {
    // One box per character, in the order the characters come.
    const std::vector<Rect>& boxes = o.lines.boxes;
    // A label with no character boxes stands for all of its characters with its whole box.
    if (boxes.empty()) return o.self->box;
    // The start is clamped to [0, n-1] and the end to [start+1, n], so at least one box is always
    // used. With 5 boxes, a start of 7 and an end of 2 become 4 and 5, the last character's box.
    start = std::clamp(start, 0, static_cast<int>(boxes.size()) - 1);
    end = std::clamp(end, start + 1, static_cast<int>(boxes.size()));
    int left = boxes[start].left, top = boxes[start].top, right = left, bottom = top;
    for (int i = start; i < end; ++i) {
        const Rect& r = boxes[i];
        left = std::min(left, r.left), top = std::min(top, r.top);
        right = std::max(right, r.left + r.width), bottom = std::max(bottom, r.top + r.height);
    }
    return {left, top, right - left, bottom - top};
}

[[gnu::cold]] bool Bridge::Connections::text(const Object& o, std::string_view member, Reader& in, Writer& out) {
    // A copy of the text; lines views the line starts held in o.
    const std::string all = text_of(o);
    const std::span<const int> lines = o.lines.line_starts;
    auto range = [&](const TextRange& r) { out.string(r.text).int32(r.start).int32(r.end); };
    if (member == "GetText") {
        std::int32_t start = in.int32(), end = in.int32();
        out.string(slice(all, start, end));
    } else if (member == "GetTextAtOffset" || member == "GetTextBeforeOffset" || member == "GetTextAfterOffset") {
        std::int32_t offset = in.int32();
        const auto boundary = static_cast<Boundary>(in.uint32());
        // Boundary values past line_end are refused, which answer() turns into UnknownMethod.
        if (boundary > Boundary::line_end) return false;
        TextRange at = text_at(all, offset, boundary, lines);
        // Before is the range ending just ahead of this one's start, and is empty at the text's
        // start. After is the range starting at this one's end.
        if (member == "GetTextBeforeOffset") at = at.start > 0 ? text_at(all, at.start - 1, boundary, lines) : TextRange{};
        if (member == "GetTextAfterOffset") at = text_at(all, at.end, boundary, lines);
        range(at);
    } else if (member == "GetStringAtOffset") {
        std::int32_t offset = in.int32();
        const std::uint32_t granularity = in.uint32();
        std::optional<Boundary> boundary = boundary_of_granularity(granularity);
        // An unknown granularity gives UnknownMethod.
        if (!boundary) return false;
        // A paragraph ends at a line feed, not where the label wraps.
        range(text_at(all, offset, *boundary, granularity == 4 ? std::span<const int>() : lines));
    } else if (member == "GetCharacterAtOffset") {
        std::string c = slice(all, in.int32(), -1);
        // An empty slice, which means there is no character at that offset, answers 0.
        out.int32(c.empty() ? 0 : code_point(c));
    } else if (member == "GetCharacterExtents" || member == "GetRangeExtents") {
        // Each character's box as drawn; the element's whole box for what has none.
        const std::int32_t start = in.int32();
        // One character's extents are those of the range [start, start+1).
        const std::int32_t end = member == "GetRangeExtents" ? in.int32() : start + 1;
        Rect b = text_box(o, start, end);
        // The coordinate type comes after the offsets in both calls.
        b = box_in(b, static_cast<Coords>(in.uint32()), o.screen.self.box, parent_box(o));
        out.int32(b.left).int32(b.top).int32(b.width).int32(b.height);
    } else if (member == "GetOffsetAtPoint") {
        std::int32_t x = in.int32(), y = in.int32();
        // Converting an empty box yields the offset that the chosen frame adds; taking it from the
        // point brings the point into the frame the character boxes use.
        const Rect origin = box_in({}, static_cast<Coords>(in.uint32()), o.screen.self.box, parent_box(o));
        x -= origin.left, y -= origin.top;
        // -1 when no box holds the point; otherwise the first box that does.
        std::int32_t hit = -1;
        const std::vector<Rect>& boxes = o.lines.boxes;
        for (std::size_t i = 0; i < boxes.size() && hit < 0; ++i)
            if (x >= boxes[i].left && x < boxes[i].left + boxes[i].width && y >= boxes[i].top &&
                y < boxes[i].top + boxes[i].height)
                hit = static_cast<std::int32_t>(i);
        out.int32(hit);
    } else if (member == "GetNSelections") {
        out.int32(0);
    } else if (member == "GetSelection") {
        out.int32(0).int32(0);
    } else if (member == "SetCaretOffset" || member == "AddSelection" || member == "RemoveSelection" || member == "SetSelection") {
        out.boolean(false);
    } else if (member == "GetAttributes" || member == "GetAttributeRun") {
        // One run with no attributes that spans the whole text, counted in characters.
        out.open(DBUS_TYPE_ARRAY, "{ss}").close().int32(0).int32(character_count(all));
    } else if (member == "GetDefaultAttributes" || member == "GetDefaultAttributeSet") {
        out.open(DBUS_TYPE_ARRAY, "{ss}").close();
    } else if (member == "GetAttributeValue") {
        out.string("");
    } else {
        return false;
    }
    return true;
}

// Decodes the UTF-8 sequence at the front of c, which must not be empty. For bytes C3 A9 the
// result is ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) = 192 + 41 = 233. A sequence cut short gives
// U+FFFD.
[[gnu::cold]] std::int32_t Bridge::Connections::code_point(std::string_view c) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(c[i]); };
    if (b(0) < 0x80) return b(0);
    if (b(0) < 0xE0 && c.size() >= 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (b(0) < 0xF0 && c.size() >= 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (c.size() >= 4) return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return 0xFFFD;
}

}  // namespace screens::x11::atspi
