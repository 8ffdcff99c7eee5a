#include "screens/accessible.h"

#include <algorithm>

namespace screens {

namespace {
AccessibleElement describe_element(const ScreenState& screen, const ElementSpec& e, Rect window) {
    Rect box = pixel_rect(e, screen.scale);
    AccessibleElement out{.element = &e, .box = {window.left + box.left, window.top + box.top, box.width, box.height}};
    switch (e.kind) {
    case ElementKind::label:
        out.role = AccessibleRole::label;
        out.name = out.text = screen.text(e);
        break;
    case ElementKind::button:
        out.role = AccessibleRole::push_button;
        out.name = screen.text(e);
        out.pressable = true;
        out.states = {.focusable = true,
                      .focused = screen.focus.focused() == &e,
                      .is_default = screen.focus.pressed_by_keyboard() == &e,
                      .pressed = screen.pressed() == &e};
        break;
    case ElementKind::picture: out.role = AccessibleRole::picture; break;
    case ElementKind::panel: break;
    }
    return out;
}
}  // namespace

const AccessibleElement* AccessibleScreen::find(const ElementSpec& element) const {
    for (const AccessibleElement& c : children)
        if (c.element == &element) return &c;
    return nullptr;
}

AccessibleScreen describe_accessible(const ScreenState& screen, Rect window, bool dialog) {
    const ScreenSpec& declared = screen.declared();
    AccessibleScreen out;
    for (const ElementSpec& e : declared.elements)
        if (e.kind != ElementKind::panel) out.children.push_back(describe_element(screen, e, window));
    // Declared top of the stacking order first; stable, so ties keep that.
    std::stable_sort(out.children.begin(), out.children.end(), [](const auto& a, const auto& b) {
        return a.element->top != b.element->top ? a.element->top < b.element->top : a.element->left < b.element->left;
    });

    out.self = {.role = dialog ? AccessibleRole::dialog : AccessibleRole::screen, .box = window};
    auto first_label = std::find_if(out.children.begin(), out.children.end(),
                                    [](const auto& c) { return c.role == AccessibleRole::label; });
    if (dialog) {
        out.self.name = declared.title;
        if (first_label != out.children.end()) out.self.text = first_label->text;
    } else if (first_label != out.children.end()) {
        out.self.name = first_label->text;
    }
    return out;
}

}  // namespace screens
