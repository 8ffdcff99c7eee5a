// The box that tells the player a level could not start, declared at run
// time as a screen of our own: the game's colours and face, the message
// wrapped to the box's width (paths broken where they reach the edge), and
// an OK button, in a dark frame that sets it off from the screen beneath. Its window is as tall as the message needs, up to a limit.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "screens/model.h"
#include "screens/paint.h"

namespace screens {

class FailureBox {
public:
    static constexpr std::string_view screen_name = "FailureBox";
    static constexpr int max_lines = 14;

    FailureBox(std::string_view title, std::string message, const MeasureAt& measure);
    FailureBox(const FailureBox&) = delete;
    FailureBox& operator=(const FailureBox&) = delete;

    const ScreenSpec& declared() const { return spec_; }

private:
    std::string title_, message_;
    std::array<ElementSpec, 4> elements_;
    ScreenSpec spec_;
};

}  // namespace screens
