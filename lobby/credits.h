// Form2, the credits: the two makers by role, names in red, and a contact note.
#pragma once

#include "screens/flow.h"

namespace lobby {

using namespace screens;

// The address sits in a reserved example domain; it keeps the note within its label.
inline constexpr std::string_view contact_note =
    "You can contact the creator at ilsa@example.com if you would like Dark Basic compatible source code. Enjoy the game!";

// Reading order (top, then left) is Label2, Label1, Label4, Label3, Label5, Label6, then Des
// before Back: both share top 4320 and Des lies further left. Each role label sits one row above
// the red name that goes with it.
inline constexpr ElementSpec form2_elements[] = {
    {.name = "Command4", .kind = ElementKind::button, .left = 4560, .top = 4320, .width = 1695, .height = 375, .text = "Back", .font = size_1425, .tab_index = 1},
    {.name = "Label6", .kind = ElementKind::label, .left = 240, .top = 2760, .width = 6015, .height = 1215, .text = contact_note, .font = size_1575},
    {.name = "Label5", .kind = ElementKind::label, .left = 240, .top = 2040, .width = 3735, .height = 375, .text = "Halvard 9", .font = size_1575, .text_colour = red},
    {.name = "Label4", .kind = ElementKind::label, .left = 240, .top = 1200, .width = 3735, .height = 375, .text = "Ilsa Marrow", .font = size_1575, .text_colour = red},
    {.name = "Label3", .kind = ElementKind::label, .left = 240, .top = 1680, .width = 5295, .height = 375, .text = "3D modelling...", .font = size_1575},
    {.name = "Label1", .kind = ElementKind::label, .left = 240, .top = 840, .width = 3735, .height = 375, .text = "Programming / concept...", .font = size_1575},
    {.name = "Des", .kind = ElementKind::label, .left = 240, .top = 4320, .width = 3975, .height = 375, .text = "Click to return...", .font = size_1425},
    {.name = "Shape2", .kind = ElementKind::panel, .left = 120, .top = 4200, .width = 6255, .height = 615},
    {.name = "Shape1", .kind = ElementKind::panel, .left = 120, .top = 720, .width = 6255, .height = 3375},
    {.name = "Label2", .kind = ElementKind::label, .left = 120, .top = 0, .width = 5895, .height = 735, .text = "Credits...", .font = size_2625},
};

// Form2 has the same size and centred start as Form1, so either screen appears with the same
// window size and placement.
inline constexpr ScreenSpec form2{.name = "Form2", .title = "Form2", .width = 6495, .height = 4935, .start_position = StartPosition::centred, .elements = form2_elements};

// Back shows Form1 before it hides Form2, the same order the other screens use. There is no
// OnPointerMove binding here, so Des keeps "Click to return..." and a screen reader gets no
// description for Back.
inline constexpr Binding credits_bindings[] = {
    {"Form2", "Command4", Event::OnClick, {show("Form1"), hide("Form2")}},
};

}  // namespace lobby
