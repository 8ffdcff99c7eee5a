// Story1 of the ending program: the conclusion, a thank-you, and Quit.
#pragma once

#include "assets/ending.h"
#include "screens/flow.h"

namespace ending {

using namespace screens;

// In reading order (top, then left, with panels skipped) these come out as Label2, Label5, Image1,
// Label1, then Quit. A screen reader therefore names the screen by Label2's heading text, and the
// two panels are listed after every label.
inline constexpr ElementSpec story1_elements[] = {
    {.name = "Command4", .kind = ElementKind::button, .left = 3360, .top = 3960, .width = 1695, .height = 375, .text = "Quit", .font = size_1425, .tab_index = 1},
    {.name = "Image1", .kind = ElementKind::picture, .left = 5280, .top = 960, .width = 1980, .height = 3420, .picture = &assets::ending},
    {.name = "Label1", .kind = ElementKind::label, .left = 240, .top = 2400, .width = 4695, .height = 1215, .text = "Thankyou very much for playing my game, and don't forget to tell all your friends about me and my adventure!", .font = size_1575, .text_colour = red},
    {.name = "Label5", .kind = ElementKind::label, .left = 240, .top = 840, .width = 4695, .height = 1695, .text = "After saving all his friends, Tovik was exhausted and took a well earned nap...", .font = size_1575, .text_colour = black},
    {.name = "Shape1", .kind = ElementKind::panel, .left = 120, .top = 720, .width = 5055, .height = 1455},
    {.name = "Label2", .kind = ElementKind::label, .left = 120, .top = 0, .width = 5895, .height = 735, .text = "Conclusion...", .font = size_2625},
    {.name = "Shape3", .kind = ElementKind::panel, .left = 120, .top = 2280, .width = 5055, .height = 2175},
};

// Unlike the lobby's screens, this one opens at a fixed place rather than centred. It shares the
// name Story1 with the lobby's first story screen, and the two do not clash because each belongs
// to its own program, whose bindings look screens up by name.
inline constexpr ScreenSpec story1{.name = "Story1", .title = "Form3", .width = 7335, .height = 4575, .start_position = StartPosition::fixed, .left = 3285, .top = 2745, .elements = story1_elements};

// Quit has no OnPointerMove binding, so a screen reader gets no description for it.
inline constexpr Binding bindings[] = {
    {"Story1", "Command4", Event::OnClick, {end_program()}},
};

}  // namespace ending
