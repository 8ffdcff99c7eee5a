// What can change on a shown screen: its label texts, the focus, and the
// presses under way (a held pointer, a held key). A hidden screen keeps all of
// it but its presses, so it comes back exactly as it was left.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screens/focus.h"
#include "screens/geometry.h"
#include "screens/model.h"

namespace screens {

// What holds a key press: the keyboard's Space, or one button of one pad.
struct KeySource {
    int pad = -1;     // -1: the keyboard
    int button = 0;   // the pad's button
    constexpr bool operator==(const KeySource&) const = default;
};

// The catalogues' context of an element's texts: "Screen.Element".
std::string text_context(const ScreenSpec& screen, const ElementSpec& element);

// Its texts are the declared ones in the current language (screens/language.h),
// from its making on, and so are those set later.
class ScreenState {
public:
    explicit ScreenState(const ScreenSpec& declared);

    const ScreenSpec& declared() const { return *declared_; }
    std::string_view text(const ElementSpec& element) const;
    // True if the label's text changed; false if it was already so, or if the
    // screen has no such label.
    bool set_text(std::string_view element, std::string_view text);

    // The top-most button at (x, y) in window pixels, or nullptr.
    const ElementSpec* button_at(int x, int y) const;

    // The button drawn pressed: the one under a held pointer while the
    // pointer is over it, else the one a held key went down on.
    const ElementSpec* pressed() const;
    // Forgets the presses under way, clicking nothing.
    void cancel_presses();

    Focus focus;
    Scale scale;  // of the display its window is on
    const ElementSpec* pointer_held = nullptr;  // the button the pointer went down on
    bool pointer_over_held = false;             // and whether it is over it now
    const ElementSpec* key_held = nullptr;      // the button Space, A or Start went down on
    KeySource key_held_by;                      // and which of them holds it

private:
    const ScreenSpec* declared_;
    std::vector<std::string> texts_;  // by element index
};

}  // namespace screens
