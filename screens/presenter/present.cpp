#include "screens/presenter/present.h"

#include <algorithm>
#include <cstring>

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

namespace {

// What decides a screen's pixels, as bytes to out: its scale, which button
// is focused and which pressed, and its labels' texts (see describe()).
// Inlined, so a look-up runs within the hot code (see CMakeLists.txt).
template <class Out>
[[gnu::always_inline]] inline void drawing_key(const ScreenState& state, Out&& out) {
    auto add = [&](int value) { out(std::string_view(reinterpret_cast<const char*>(&value), sizeof value)); };
    const auto& elements = state.declared().elements;
    auto index = [&](const ElementSpec* e) { return e ? static_cast<int>(e - elements.data()) : -1; };
    add(state.scale.dpi);
    add(index(state.focus.focused()));
    add(index(state.pressed()));
    for (const ElementSpec& e : elements) {
        if (e.kind != ElementKind::label) continue;
        std::string_view text = state.text(e);
        add(static_cast<int>(text.size()));
        out(text);
    }
}

// Whether drawing is the key of the screen as it looks now: compared piece
// by piece, so a look-up builds nothing.
[[gnu::hot]] bool looks_as(const ScreenState& state, std::string_view drawing) {
    bool same = true;
    std::size_t at = 0;
    drawing_key(state, [&](std::string_view piece) {
        same = same && piece.size() <= drawing.size() - at &&
               std::memcmp(drawing.data() + at, piece.data(), piece.size()) == 0;
        at += same ? piece.size() : 0;
    });
    return same && at == drawing.size();
}

// That area of canvas into a canvas of its size, reusing its buffer.
void copy_out(const Canvas& canvas, Rect area, Canvas& part) {
    part.width = area.width;
    part.height = area.height;
    part.pixels.resize(static_cast<std::size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y)
        std::memcpy(&part.pixels[static_cast<std::size_t>(y) * area.width],
                    &canvas.pixels[static_cast<std::size_t>(area.top + y) * canvas.width + area.left],
                    sizeof(Pixel) * static_cast<std::size_t>(area.width));
}

}  // namespace

void copy_into(const Canvas& part, Canvas& canvas, Rect area) {
    for (int y = 0; y < area.height; ++y)
        std::memcpy(&canvas.at(area.left, area.top + y), &part.pixels[static_cast<std::size_t>(y) * part.width],
                    sizeof(Pixel) * static_cast<std::size_t>(area.width));
}

// The screen's background fill comes first and covers the canvas, so an
// area's pixels are the same wherever the screen looked the same.
[[gnu::hot]] DrawnAreas::Kept* DrawnAreas::kept_as_looks(const ScreenState& state, Rect area) {
    for (Kept& k : kept_)
        if (k.area == area && looks_as(state, k.drawing)) {
            k.used = ++uses_;
            return &k;
        }
    return nullptr;
}

[[gnu::hot]] const Canvas* DrawnAreas::find(const ScreenState& state, Rect area) {
    const Kept* kept = kept_as_looks(state, area);
    return kept ? kept->pixels.get() : nullptr;
}

// A copy for the same area replaces what was owed there: the canvas need
// never take the older one.
[[gnu::hot]] void DrawnAreas::owe(Canvas& canvas, Rect area, const Canvas& copy) {
    if (owed_ && owed_->area != area) settle(canvas);
    owed_ = Owed{area, &copy};
}

void DrawnAreas::settle(Canvas& canvas) {
    if (!owed_) return;
    if (owed_->area.intersect(canvas.bounds()) == owed_->area) copy_into(*owed_->copy, canvas, owed_->area);
    owed_.reset();
}

void DrawnAreas::keep(const ScreenState& state, Canvas& canvas, Rect area) {
    if (area.empty() || area.intersect(canvas.bounds()) != area || static_cast<long>(area.width) * area.height > largest_kept)
        return;
    settle(canvas);  // the owed copy may be the one to go
    if (kept_as_looks(state, area)) return;
    // The least recently used copy's buffer is taken over: a hover then takes no fresh pages.
    Kept* k = nullptr;
    if (kept_.size() == most_kept) {
        auto older = [](const Kept& a, const Kept& b) { return a.used < b.used; };
        k = &*std::min_element(kept_.begin(), kept_.end(), older);
    } else {
        k = &kept_.emplace_back();
        k->pixels = std::make_unique<Canvas>();
    }
    k->area = area;
    k->drawing.clear();
    drawing_key(state, [&](std::string_view piece) { k->drawing.append(piece); });
    k->used = ++uses_;
    copy_out(canvas, area, *k->pixels);
}

void DrawnAreas::present_area(const ScreenState& state, const Typeface& face, Canvas& canvas, Rect area,
                              const HostColours& colours) {
    settle(canvas);
    area = area.intersect(canvas.bounds());
    if (area.empty()) return;
    if (const Canvas* copy = find(state, area)) return copy_into(*copy, canvas, area);
    screens::present_area(state, face, canvas, area, colours);
    keep(state, canvas, area);
}

}  // namespace screens
