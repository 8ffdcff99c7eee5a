#include "screens/present.h"

#include "screens/bitmap.h"

namespace screens {

namespace {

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
    if (b.look.framed || b.look.pressed) {
        frame(c, edge, k.frame, k.frame, u);
        edge = inset(edge, u);
    }
    if (b.look.pressed) {
        frame(c, edge, k.button_shadow, k.button_shadow, u);
    } else {
        frame(c, edge, k.button_highlight, k.button_dark_shadow, u);
        frame(c, inset(edge, u), k.button_light, k.button_shadow, u);
    }
    face.draw(c, b.x, b.baseline, b.text, b.pixel_height, k.button_text, inset(r, 2 * u));
    if (b.look.focused) {
        // The dotted focus rectangle, every other dot.
        Rect f = inset(r, 4 * u);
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
        case DrawCommand::Kind::picture: draw_picture_in(canvas, *d.picture, d.rect); break;
        case DrawCommand::Kind::text:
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
    return describe(
        state, [&](std::string_view text, const FontSpec&, int pixel_height) { return face.measure(text, pixel_height); },
        area);
}
}  // namespace

void present(const ScreenState& state, const Typeface& face, Canvas& canvas, const HostColours& colours) {
    Rect size = screen_rect(state.declared(), state.scale);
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

}  // namespace screens
