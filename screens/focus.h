// Keyboard focus among a screen's buttons: tab-index order, wrapping at both
// ends, starting on the lowest tab index.
//
// The one rule for the default button: the focused button is the default.
// It wears the default frame and Enter presses it. A screen with buttons
// always has one focused, so a declared default never acts on its own.
#pragma once

#include <span>
#include <vector>

#include "screens/model.h"

namespace screens {

enum class Direction { up, down, left, right };

class Focus {
public:
    explicit Focus(const ScreenSpec& screen);

    // The buttons in tab order: the order hosts create native controls in.
    std::span<const ElementSpec* const> order() const { return order_; }

    // The focused button, or nullptr on a screen with no buttons.
    const ElementSpec* focused() const;
    void next();      // Tab
    void previous();  // Shift+Tab
    // A button pressed with the pointer takes the focus, as push buttons do.
    void focus(const ElementSpec& button);
    // To the nearest button whose centre lies beyond the focused one's that
    // way, the sideways offset counting twice the distance along; where none
    // lies that way, the focus stays.
    void move(Direction toward);

private:
    std::vector<const ElementSpec*> order_;
    int current_ = -1;
};

}  // namespace screens
