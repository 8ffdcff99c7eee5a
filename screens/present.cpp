/*
 * Turns draw commands into canvas pixels and redraws whole screens or parts of them. present sizes
 * the canvas to the screen and replays every command. The area variants clip the canvas to the
 * area, replay only the commands that touch it, then clear the clip. DrawnAreas keeps up to
 * most_kept small areas, each with a byte key of the commands it was drawn from, and copies kept
 * pixels back when the same area comes with the same key.
 */
#include "screens/present.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "screens/bitmap.h"

namespace screens {

namespace {

// Draws four strips of unit width: top and left in top_left, then bottom and right in
// bottom_right. The bottom and right strips are drawn last, so they take the top-right and
// bottom-left corners.
void frame(Canvas& c, Rect r, Pixel top_left, Pixel bottom_right, int unit = 1) {
    c.fill({r.left, r.top, r.width, unit}, top_left);
    c.fill({r.left, r.top, unit, r.height}, top_left);
    c.fill({r.left, r.bottom() - unit, r.width, unit}, bottom_right);
    c.fill({r.right() - unit, r.top, unit, r.height}, bottom_right);
}

constexpr Rect inset(Rect r, int by) { return {r.left + by, r.top + by, r.width - 2 * by, r.height - 2 * by}; }

// A classic raised push button; held down, it is drawn flat and sunken.
// Edges and focus dots are b.unit pixels wide: one at 100%.
void draw_button(Canvas& c, const DrawCommand& b, const Typeface& face, const HostColours& k) {
    Rect r = b.rect;
    int u = b.unit;
    c.fill(r, k.button_face);
    Rect edge = r;
    // A framed or pressed button gets a frame-coloured outer edge, and the remaining edges are
    // drawn one unit inside it.
    if (b.look.framed || b.look.pressed) {
        frame(c, edge, k.frame, k.frame, u);
        edge = inset(edge, u);
    }
    // Pressed: one flat shadow edge. Raised: highlight over dark shadow outside, then light over
    // shadow inside.
    if (b.look.pressed) {
        frame(c, edge, k.button_shadow, k.button_shadow, u);
    } else {
        frame(c, edge, k.button_highlight, k.button_dark_shadow, u);
        frame(c, inset(edge, u), k.button_light, k.button_shadow, u);
    }
    // The caption's place, press shift included, comes from the command; clipping it 2u inside
    // keeps it off the outer edges.
    face.draw(c, b.x, b.baseline, b.text, b.pixel_height, k.button_text, inset(r, 2 * u));
    if (b.look.focused) {
        // The dotted focus rectangle, every other dot.
        Rect f = inset(r, 4 * u);
        // With u = 2, this draws 2-by-2 dots every 4 pixels along each side of a rectangle 8
        // pixels in.
        for (int x = f.left; x < f.right(); x += 2 * u) {
            c.fill({x, f.top, u, u}, k.frame);
            c.fill({x, f.bottom() - u, u, u}, k.frame);
        }
        for (int y = f.top; y < f.bottom(); y += 2 * u) {
            c.fill({f.left, y, u, u}, k.frame);
            c.fill({f.right() - u, y, u, u}, k.frame);
        }
    }
}

}  // namespace

void render(std::span<const DrawCommand> commands, const Typeface& face, Canvas& canvas, const HostColours& colours) {
    for (const DrawCommand& d : commands) {
        switch (d.kind) {
        case DrawCommand::Kind::fill: canvas.fill(d.rect, to_pixel(d.colour)); break;
        case DrawCommand::Kind::frame: frame(canvas, d.rect, to_pixel(d.colour), to_pixel(d.colour), d.unit); break;
        // The picture pointer is dereferenced, so a picture command must carry one.
        case DrawCommand::Kind::picture: draw_picture_in(canvas, *d.picture, d.rect); break;
        case DrawCommand::Kind::text:
            // Text takes the host's colour where the label declared none, is clipped to its
            // label's rect and keeps to fit_width.
            face.draw(canvas, d.x, d.baseline, d.text, d.pixel_height, d.host_colour ? colours.text : to_pixel(d.colour),
                      d.rect, d.fit_width);
            break;
        case DrawCommand::Kind::button: draw_button(canvas, d, face, colours); break;
        }
    }
}

namespace {
std::vector<DrawCommand> described(const ScreenState& state, const Typeface& face,
                                   std::optional<Rect> area = std::nullopt) {
    // Measures with the one face by pixel height alone; the declared font is not consulted.
    return describe(
        state, [&](std::string_view text, const FontSpec&, int pixel_height) { return face.measure(text, pixel_height); },
        area);
}
}  // namespace

void present(const ScreenState& state, const Typeface& face, Canvas& canvas, const HostColours& colours) {
    Rect size = screen_rect(state.declared(), state.scale);
    // A canvas of the right size is reused, and clearing the clip lets the whole of it be drawn.
    if (canvas.width != size.width || canvas.height != size.height) canvas = Canvas(size.width, size.height);
    canvas.clip.reset();
    render(described(state, face), face, canvas, colours);
}

void present_area(const ScreenState& state, const Typeface& face, Canvas& canvas, Rect area,
                  const HostColours& colours) {
    canvas.clip = area;
    render(described(state, face, area), face, canvas, colours);
    canvas.clip.reset();
}

namespace {

// What decides an area's pixels, as bytes: every field a command is drawn by.
class Key {
public:
    template <class T>
    void add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // These are raw bytes, so a picture is keyed by its address, not its content.
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void add(std::string_view text) {
        // The length goes first, so the texts "ab","c" and "a","bc" give different keys.
        add(text.size());
        bytes_.append(text);
    }
    void add(Rect r) {
        for (int v : {r.left, r.top, r.width, r.height}) add(v);
    }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

std::string drawing_key(std::span<const DrawCommand> commands) {
    Key k;
    for (const DrawCommand& d : commands) {
        k.add(d.kind);
        k.add(d.rect);
        k.add(d.colour);
        k.add(d.host_colour);
        k.add(d.picture);
        k.add(d.text);
        k.add(d.font.face);
        for (int v : {static_cast<int>(d.font.size), d.font.weight, d.font.charset, d.pixel_height, d.x, d.baseline,
                      d.fit_width, d.unit})
            k.add(v);
        for (bool b : {d.font.italic, d.font.underline, d.font.strike_through, d.look.pressed, d.look.focused,
                       d.look.framed})
            k.add(b);
    }
    return k.take();
}

void copy_area(const Canvas& from_canvas, Rect area, std::vector<Pixel>& to) {
    // Copies row by row, from the canvas at the area's top left into a packed buffer of width by
    // height. The area must lie inside the canvas.
    to.resize(static_cast<std::size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y)
        std::memcpy(&to[static_cast<std::size_t>(y) * area.width],
                    &from_canvas.pixels[static_cast<std::size_t>(area.top + y) * from_canvas.width + area.left],
                    sizeof(Pixel) * area.width);
}

}  // namespace

void DrawnAreas::present_area(const ScreenState& state, const Typeface& face, Canvas& canvas, Rect area,
                              const HostColours& colours) {
    // Clipped to the canvas first, so every copy below stays inside it.
    area = area.intersect(canvas.bounds());
    if (area.empty()) return;
    std::vector<DrawCommand> commands = described(state, face, area);
    // Only an area its first command paints whole is the same wherever it was
    // drawn before; elsewhere what the canvas held shows through.
    const bool keepable = static_cast<long>(area.width) * area.height <= largest_kept && !commands.empty() &&
                          commands.front().kind == DrawCommand::Kind::fill &&
                          commands.front().rect.intersect(area) == area;
    if (!keepable) {
        canvas.clip = area;
        render(commands, face, canvas, colours);
        canvas.clip.reset();
        return;
    }
    // Every command goes into the key, so any change in text, place, colour or look misses.
    std::string drawing = drawing_key(commands);
    auto same = std::find_if(kept_.begin(), kept_.end(),
                             [&](const Kept& k) { return k.area == area && k.drawing == drawing; });
    if (same != kept_.end()) {
        for (int y = 0; y < area.height; ++y)
            std::memcpy(&canvas.at(area.left, area.top + y), &same->pixels[static_cast<std::size_t>(y) * area.width],
                        sizeof(Pixel) * area.width);
        // Moves the match to the end, the most recently used place.
        std::rotate(same, same + 1, kept_.end());
        return;
    }
    canvas.clip = area;
    render(commands, face, canvas, colours);
    canvas.clip.reset();
    // When full, this drops the front entry, the one least recently used.
    if (kept_.size() == most_kept) kept_.erase(kept_.begin());
    Kept k{area, std::move(drawing), {}};
    // Copied after rendering, so what is kept is what the canvas now shows there.
    copy_area(canvas, area, k.pixels);
    kept_.push_back(std::move(k));
}

}  // namespace screens
