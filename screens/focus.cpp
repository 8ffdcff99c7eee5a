#include "screens/focus.h"

#include <algorithm>

namespace screens {

Focus::Focus(const ScreenSpec& screen) {
    for (const ElementSpec& e : screen.elements)
        if (e.kind == ElementKind::button) order_.push_back(&e);
    std::stable_sort(order_.begin(), order_.end(),
                     [](const ElementSpec* a, const ElementSpec* b) { return a->tab_index < b->tab_index; });
    if (!order_.empty()) current_ = 0;
}

const ElementSpec* Focus::focused() const { return current_ < 0 ? nullptr : order_[current_]; }

void Focus::next() {
    if (!order_.empty()) current_ = (current_ + 1) % static_cast<int>(order_.size());
}

void Focus::previous() {
    if (!order_.empty()) current_ = (current_ + static_cast<int>(order_.size()) - 1) % static_cast<int>(order_.size());
}

void Focus::focus(const ElementSpec& button) {
    auto it = std::find(order_.begin(), order_.end(), &button);
    if (it != order_.end()) current_ = static_cast<int>(it - order_.begin());
}

}  // namespace screens
