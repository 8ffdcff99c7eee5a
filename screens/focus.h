// Keyboard focus among a screen's buttons: tab-index order, wrapping at both
// ends, starting on the lowest tab index.
#pragma once

#include <vector>

#include "screens/model.h"

namespace screens {

class Focus {
public:
    explicit Focus(const ScreenSpec& screen);

    // The focused button, or nullptr on a screen with no buttons.
    const ElementSpec* focused() const;
    void next();      // Tab
    void previous();  // Shift+Tab
    // A button clicked with the pointer takes the focus, as push buttons do.
    void focus(const ElementSpec& button);

    // The button Enter and Space press: the focused one, else the default.
    const ElementSpec* pressed_by_keyboard() const;

private:
    std::vector<const ElementSpec*> order_;
    const ElementSpec* default_ = nullptr;
    int current_ = -1;
};

}  // namespace screens
