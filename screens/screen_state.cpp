/*
 * Holds what can change on a shown screen: one translated text per declared element, kept in the
 * same order as the declared elements, plus hit-testing and press state. Each text is translated
 * under its "Screen.Element" context when the state is made and again whenever set_text changes
 * it.
 */
#include "screens/screen_state.h"

#include "screens/language.h"

namespace screens {

std::string text_context(const ScreenSpec& screen, const ElementSpec& element) {
    std::string context(screen.name);
    context += '.';
    context += element.name;
    return context;
}

ScreenState::ScreenState(const ScreenSpec& declared) : focus(declared), declared_(&declared) {
    for (const ElementSpec& e : declared.elements) texts_.emplace_back(translate(text_context(declared, e), e.text));
}

[[gnu::hot]] std::string_view ScreenState::text(const ElementSpec& element) const {
    // The index is the element's offset in the declared array (the third element gives 2), so the
    // element must come from this screen's own spec.
    return texts_[static_cast<std::size_t>(&element - declared_->elements.data())];
}

[[gnu::hot]] bool ScreenState::set_text(std::string_view element, std::string_view text) {
    const ElementSpec* e = declared_->find(element);
    if (!e || e->kind != ElementKind::label) return false;
    text = translate(text_context(*declared_, *e), text);
    std::string& current = texts_[static_cast<std::size_t>(e - declared_->elements.data())];
    // Compared after translation, so setting a label to the text it already shows returns false.
    if (current == text) return false;
    current = text;
    return true;
}

[[gnu::hot]] const ElementSpec* ScreenState::button_at(int x, int y) const {
    // Top-most first, as the elements are listed.
    for (const ElementSpec& e : declared_->elements)
        if (e.kind == ElementKind::button && pixel_rect(e, scale).contains(x, y)) return &e;
    return nullptr;
}

[[gnu::hot]] const ElementSpec* ScreenState::pressed() const {
    // While the pointer holds a button, a held key is ignored; with the pointer moved off, nothing
    // is drawn pressed.
    if (pointer_held) return pointer_over_held ? pointer_held : nullptr;
    return key_held;
}

void ScreenState::cancel_presses() {
    pointer_held = nullptr;
    pointer_over_held = false;
    key_held = nullptr;
}

}  // namespace screens
