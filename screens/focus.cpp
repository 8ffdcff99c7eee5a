/*
 * Holds pointers into the screen's own elements, so the ScreenSpec must outlive its Focus.
 * current_ indexes order_ and stays -1 only on a screen with no buttons.
 */
#include "screens/focus.h"

#include <algorithm>

namespace screens {

Focus::Focus(const ScreenSpec& screen) {
    for (const ElementSpec& e : screen.elements)
        if (e.kind == ElementKind::button) order_.push_back(&e);
    // The sort is stable, so buttons that share a tab index keep their declared order.
    std::stable_sort(order_.begin(), order_.end(),
                     [](const ElementSpec* a, const ElementSpec* b) { return a->tab_index < b->tab_index; });
    if (!order_.empty()) current_ = 0;
}

[[gnu::hot]] const ElementSpec* Focus::focused() const { return current_ < 0 ? nullptr : order_[current_]; }

void Focus::next() {
    if (!order_.empty()) current_ = (current_ + 1) % static_cast<int>(order_.size());
}

void Focus::previous() {
    // Adding the size first keeps the left operand non-negative: with 3 buttons, index 0 goes to
    // 2.
    if (!order_.empty()) current_ = (current_ + static_cast<int>(order_.size()) - 1) % static_cast<int>(order_.size());
}

void Focus::focus(const ElementSpec& button) {
    // Matches by address, so only the screen's own ElementSpec is found; any other leaves the
    // focus where it was.
    auto it = std::find(order_.begin(), order_.end(), &button);
    if (it != order_.end()) current_ = static_cast<int>(it - order_.begin());
}

void Focus::move(Direction toward) {
    const ElementSpec* from = focused();
    if (!from) return;
    // Centres in doubled twips, so halves stay whole.
    auto centre = [](const ElementSpec& e) { return std::pair{2 * e.left + e.width, 2 * e.top + e.height}; };
    auto [fx, fy] = centre(*from);
    int best = -1;
    long best_score = 0;
    for (std::size_t i = 0; i < order_.size(); ++i) {
        auto [x, y] = centre(*order_[i]);
        long along = 0, sideways = 0;
        switch (toward) {
        case Direction::up: along = fy - y, sideways = x - fx; break;
        case Direction::down: along = y - fy, sideways = x - fx; break;
        case Direction::left: along = fx - x, sideways = y - fy; break;
        case Direction::right: along = x - fx, sideways = y - fy; break;
        }
        if (along <= 0) continue;
        // In doubled twips, going right from (100,100), a centre at (160,110) scores 60 + 20 = 80
        // and beats one at (130,140), which scores 30 + 80 = 110. On a tie the earlier button in
        // tab order stays best.
        long score = along + 2 * (sideways < 0 ? -sideways : sideways);
        if (best < 0 || score < best_score) best = static_cast<int>(i), best_score = score;
    }
    if (best >= 0) current_ = best;
}

}  // namespace screens
