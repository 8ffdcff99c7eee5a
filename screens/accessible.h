// What a screen reader is told about a shown screen, the same on every host:
// the screen (or the failure box, a dialog) and its elements in reading
// order, each with its role, name, text, states and box in screen pixels.
// A host only carries this to its platform's accessibility layer, and
// presses a button through Session::click.
#pragma once

#include <string_view>
#include <vector>

#include "screens/geometry.h"
#include "screens/paint.h"
#include "screens/screen_state.h"

namespace screens {

struct ScreenFlow;

enum class AccessibleRole { screen, dialog, label, push_button, picture };

struct AccessibleStates {
    bool focusable = false;
    bool focused = false;     // the one focused object: the active screen's focused button
    bool is_default = false;  // the button Enter presses (the focused one)
    bool pressed = false;     // drawn pressed now
    constexpr bool operator==(const AccessibleStates&) const = default;
};

struct AccessibleElement {
    AccessibleRole role = AccessibleRole::label;
    const ElementSpec* element = nullptr;  // none for the screen itself
    // Screen: its heading (the first label's text in reading order); dialog:
    // its title; label: its text; button: its caption; picture: none.
    std::string_view name;
    // Label: its text as shown now; dialog: its message; else none.
    std::string_view text;
    // Button: the hint line's text its hover sets, which says what it does.
    std::string_view description;
    AccessibleStates states;
    bool pressable = false;  // a push button: its press action clicks it
    Rect box;                // screen pixels
};

struct AccessibleScreen {
    AccessibleElement self;
    // Labels, push buttons and pictures (panels are decoration), top to
    // bottom, then left to right.
    std::vector<AccessibleElement> children;

    const AccessibleElement* find(const ElementSpec& element) const;
};

struct AccessibleContext {
    bool dialog = false;
    // The screen takes input now: not under the box, nor behind another, nor
    // hidden. Only then does its focused button report the focus.
    bool active = true;
    const ScreenFlow* flow = nullptr;  // where the buttons' hints come from
};

// window: where the screen's window lies, in screen pixels. The views point
// into screen's state and the flow: valid until the state next changes.
AccessibleScreen describe_accessible(const ScreenState& screen, Rect window, AccessibleContext context);

// A label's text as it is drawn: where each line starts and each character's
// box, both counted in characters (code points). A blank dropped at a break
// ends its line with an empty box; a line cut off at the label's bottom has
// empty boxes at the bottom.
struct AccessibleTextLayout {
    std::vector<int> line_starts;  // the first is 0
    std::vector<Rect> boxes;       // screen pixels, one per character
};
AccessibleTextLayout lay_out_accessible_text(const ScreenState& screen, const ElementSpec& label, Rect window,
                                             const MeasureAt& measure);

// What changed, for the reader to announce.
enum class AccessibleChange {
    shown,   // the screen's window was shown (and made active)
    hidden,  // and hidden
    focus,   // the focus moved to this button
    text,    // this label's text changed
};

}  // namespace screens
