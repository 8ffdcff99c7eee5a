#include "screens/present.h"

#include "screens/bitmap.h"

namespace screens {

namespace {

void frame(Canvas& c, Rect r, Pixel top_left, Pixel bottom_right) {
    c.fill({r.left, r.top, r.width, 1}, top_left);
    c.fill({r.left, r.top, 1, r.height}, top_left);
    c.fill({r.left, r.bottom() - 1, r.width, 1}, bottom_right);
    c.fill({r.right() - 1, r.top, 1, r.height}, bottom_right);
}

constexpr Rect inset(Rect r, int by) { return {r.left + by, r.top + by, r.width - 2 * by, r.height - 2 * by}; }

// A classic raised push button; held down, it is drawn flat and sunken.
void draw_button(Canvas& c, const DrawCommand& b, const Typeface& face, const HostColours& k) {
    Rect r = b.rect;
    c.fill(r, k.button_face);
    Rect edge = r;
    if (b.look.framed || b.look.pressed) {
        frame(c, edge, k.frame, k.frame);
        edge = inset(edge, 1);
    }
    if (b.look.pressed) {
        frame(c, edge, k.button_shadow, k.button_shadow);
    } else {
        frame(c, edge, k.button_highlight, k.button_dark_shadow);
        frame(c, inset(edge, 1), k.button_light, k.button_shadow);
    }
    face.draw(c, b.x, b.baseline, b.text, b.pixel_height, k.button_text, inset(r, 2));
    if (b.look.focused) {
        // The dotted focus rectangle, every other pixel.
        Rect f = inset(r, 4);
        for (int x = f.left; x < f.right(); x += 2) {
            c.plot(x, f.top, k.frame);
            c.plot(x, f.bottom() - 1, k.frame);
        }
        for (int y = f.top; y < f.bottom(); y += 2) {
            c.plot(f.left, y, k.frame);
            c.plot(f.right() - 1, y, k.frame);
        }
    }
}

}  // namespace

void render(std::span<const DrawCommand> commands, const Typeface& face, Canvas& canvas, const HostColours& colours) {
    for (const DrawCommand& d : commands) {
        switch (d.kind) {
        case DrawCommand::Kind::fill: canvas.fill(d.rect, to_pixel(d.colour)); break;
        case DrawCommand::Kind::frame: frame(canvas, d.rect, to_pixel(d.colour), to_pixel(d.colour)); break;
        case DrawCommand::Kind::picture: draw_picture(canvas, *d.picture, d.rect.left, d.rect.top); break;
        case DrawCommand::Kind::text:
            face.draw(canvas, d.x, d.baseline, d.text, d.pixel_height, d.host_colour ? colours.text : to_pixel(d.colour),
                      d.rect);
            break;
        case DrawCommand::Kind::button: draw_button(canvas, d, face, colours); break;
        }
    }
}

namespace {
std::vector<DrawCommand> described(const ScreenState& state, const Typeface& face) {
    return describe(state,
                    [&](std::string_view text, const FontSpec& font) { return face.measure(text, font.pixel_height()); });
}
}  // namespace

void present(const ScreenState& state, const Typeface& face, Canvas& canvas, const HostColours& colours) {
    Rect size = screen_rect(state.declared());
    if (canvas.width != size.width || canvas.height != size.height) canvas = Canvas(size.width, size.height);
    canvas.clip.reset();
    render(described(state, face), face, canvas, colours);
}

void present_area(const ScreenState& state, const Typeface& face, Canvas& canvas, Rect area,
                  const HostColours& colours) {
    canvas.clip = area;
    std::vector<DrawCommand> commands = described(state, face);
    // Only what touches the area.
    std::erase_if(commands, [&](const DrawCommand& d) { return d.rect.intersect(area).empty(); });
    render(commands, face, canvas, colours);
    canvas.clip.reset();
}

}  // namespace screens
