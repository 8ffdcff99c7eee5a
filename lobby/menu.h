// Form1, the main menu: title, hero picture, three menu buttons with hover
// hints, and Quit.
#pragma once

#include "assets/menu.h"
#include "screens/flow.h"

namespace lobby {

using namespace screens;

// Tab order runs Play game (0), Credits (1), Storyline (2), Quit (3), which is not the
// top-to-bottom order Play game, Storyline, Credits. Only Storyline is marked default. A screen
// reader reads Label2, Label1, Image1, the three menu buttons from the top, Des, then Quit. Des
// comes before Quit because it shares Quit's top and lies further left.
inline constexpr ElementSpec form1_elements[] = {
    {.name = "Command3", .kind = ElementKind::button, .left = 240, .top = 2280, .width = 2295, .height = 495, .text = "Credits", .font = size_1425, .tab_index = 1},
    {.name = "Command1", .kind = ElementKind::button, .left = 240, .top = 1800, .width = 2295, .height = 495, .text = "Storyline", .font = size_1425, .tab_index = 2, .is_default = true},
    {.name = "Command2", .kind = ElementKind::button, .left = 240, .top = 1320, .width = 2295, .height = 495, .text = "Play game", .font = size_1425, .tab_index = 0},
    {.name = "Command4", .kind = ElementKind::button, .left = 4560, .top = 4320, .width = 1695, .height = 375, .text = "Quit", .font = size_1425, .tab_index = 3},
    {.name = "Image1", .kind = ElementKind::picture, .left = 3000, .top = 840, .width = 3315, .height = 3270, .picture = &assets::menu},
    {.name = "Des", .kind = ElementKind::label, .left = 240, .top = 4320, .width = 3975, .height = 375, .text = "Select a mode from the menu...", .font = size_1425},
    {.name = "Label2", .kind = ElementKind::label, .left = 120, .top = 0, .width = 5895, .height = 735, .text = "Tovik's Adventure...", .font = size_2625},
    {.name = "Label1", .kind = ElementKind::label, .left = 240, .top = 840, .width = 2175, .height = 615, .text = "Main menu...", .font = size_1575},
    {.name = "Shape2", .kind = ElementKind::panel, .left = 120, .top = 4200, .width = 6255, .height = 615},
    {.name = "Shape1", .kind = ElementKind::panel, .left = 120, .top = 720, .width = 2535, .height = 3375},
};

// Form1 is the lobby's start screen and the one that Back on Form2 and Story3 returns to. Each
// hover text in the bindings below is also the screen-reader description of its button, translated
// in the Des line's context. Quit has no hover binding and so no description. The names passed to
// show and hide are looked up in the lobby program, so Midpoint1 has to be among its screens.
inline constexpr ScreenSpec form1{.name = "Form1", .title = "Form1", .width = 6495, .height = 4935, .start_position = StartPosition::centred, .elements = form1_elements};

// The hint line follows the pointer over the menu buttons; nothing sets it back.
inline constexpr Binding form1_bindings[] = {
    {"Form1", "Command2", Event::OnClick, {show("Midpoint1"), hide("Form1")}},
    {"Form1", "Command2", Event::OnPointerMove, {set_text("Des", "Play Tovik's Adventure...")}},
    {"Form1", "Command1", Event::OnClick, {show("Story1"), hide("Form1")}},
    {"Form1", "Command1", Event::OnPointerMove, {set_text("Des", "Learn a bit of history...")}},
    {"Form1", "Command3", Event::OnClick, {show("Form2"), hide("Form1")}},
    {"Form1", "Command3", Event::OnPointerMove, {set_text("Des", "About the creators...")}},
    {"Form1", "Command4", Event::OnClick, {end_program()}},
};

}  // namespace lobby
