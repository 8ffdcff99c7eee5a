#include "screens/present.h"

#include "screens/bitmap.h"
#include "screens/text.h"

namespace screens {

ScreenState::ScreenState(const ScreenSpec& declared) : focus(declared), declared_(&declared) {
    for (const ElementSpec& e : declared.elements) texts_.emplace_back(e.text);
}

std::string_view ScreenState::text(const ElementSpec& element) const {
    return texts_[static_cast<std::size_t>(&element - declared_->elements.data())];
}

bool ScreenState::set_text(std::string_view element, std::string_view text) {
    const ElementSpec* e = declared_->find(element);
    if (!e || e->kind != ElementKind::label) return false;
    std::string& current = texts_[static_cast<std::size_t>(e - declared_->elements.data())];
    if (current == text) return false;
    current = text;
    return true;
}

Rect screen_rect(const ScreenSpec& declared) { return {0, 0, pixels(declared.width), pixels(declared.height)}; }

namespace {

void frame(Canvas& c, Rect r, Pixel top_left, Pixel bottom_right) {
    c.fill({r.left, r.top, r.width, 1}, top_left);
    c.fill({r.left, r.top, 1, r.height}, top_left);
    c.fill({r.left, r.bottom() - 1, r.width, 1}, bottom_right);
    c.fill({r.right() - 1, r.top, 1, r.height}, bottom_right);
}

constexpr Rect inset(Rect r, int by) { return {r.left + by, r.top + by, r.width - 2 * by, r.height - 2 * by}; }

void draw_panel(Canvas& c, const ElementSpec& e) {
    Rect r = pixel_rect(e);
    c.fill(r, to_pixel(e.fill_colour));
    frame(c, r, to_pixel(e.border_colour), to_pixel(e.border_colour));
}

// A classic raised push button. The focused button wears the black frame of
// the dialog's default button; held down, it is drawn flat and sunken.
void draw_button(Canvas& c, const ElementSpec& e, const ScreenState& state, const Typeface& face,
                 const HostColours& k) {
    Rect r = pixel_rect(e);
    bool pressed = state.pressed == &e;
    bool focused = state.focus.focused() == &e;
    bool framed = focused || (e.is_default && !state.focus.focused());
    c.fill(r, k.button_face);
    Rect edge = r;
    if (framed || pressed) {
        frame(c, edge, k.frame, k.frame);
        edge = inset(edge, 1);
    }
    if (pressed) {
        frame(c, edge, k.button_shadow, k.button_shadow);
    } else {
        frame(c, edge, k.button_highlight, k.button_dark_shadow);
        frame(c, inset(edge, 1), k.button_light, k.button_shadow);
    }
    int size = e.font.pixel_height();
    LineMetrics m = line_metrics(size);
    int shift = pressed ? 1 : 0;
    int x = r.left + (r.width - face.measure(e.text, size)) / 2 + shift;
    int baseline = r.top + (r.height - m.line_height) / 2 + m.ascent + shift;
    face.draw(c, x, baseline, e.text, size, k.button_text, inset(r, 2));
    if (focused) {
        // The dotted focus rectangle, every other pixel.
        Rect f = inset(r, 4);
        for (int x2 = f.left; x2 < f.right(); x2 += 2) {
            c.at(x2, f.top) = k.frame;
            c.at(x2, f.bottom() - 1) = k.frame;
        }
        for (int y2 = f.top; y2 < f.bottom(); y2 += 2) {
            c.at(f.left, y2) = k.frame;
            c.at(f.right() - 1, y2) = k.frame;
        }
    }
}

}  // namespace

void draw_label(Canvas& canvas, const ElementSpec& label, std::string_view text, const Typeface& face, Pixel colour) {
    Rect box = pixel_rect(label);
    int size = label.font.pixel_height();
    LabelLayout layout = layout_label(text, box.width, box.height, size,
                                      [&](std::string_view s) { return face.measure(s, size); });
    for (int i = 0; i < layout.shown; ++i) {
        int baseline = box.top + i * layout.metrics.line_height + layout.metrics.ascent;
        face.draw(canvas, box.left, baseline, layout.lines[i], size, colour, box);
    }
}

void present(const ScreenState& state, const Typeface& face, Canvas& canvas, const HostColours& colours) {
    const ScreenSpec& declared = state.declared();
    Rect size = screen_rect(declared);
    if (canvas.width != size.width || canvas.height != size.height) canvas = Canvas(size.width, size.height);
    canvas.fill(size, to_pixel(declared.back_colour));
    // Last listed first, so each element covers those listed after it.
    for (auto it = declared.elements.rbegin(); it != declared.elements.rend(); ++it) {
        const ElementSpec& e = *it;
        switch (e.kind) {
        case ElementKind::panel: draw_panel(canvas, e); break;
        case ElementKind::picture: draw_picture(canvas, *e.picture, pixels(e.left), pixels(e.top)); break;
        case ElementKind::label:
            draw_label(canvas, e, state.text(e), face, e.text_colour ? to_pixel(*e.text_colour) : colours.text);
            break;
        case ElementKind::button: draw_button(canvas, e, state, face, colours); break;
        }
    }
}

}  // namespace screens
