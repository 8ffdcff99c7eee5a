// Declarations with one fault each (chosen by FAULT); each must stop the
// compiler at the check that names it.
#include "assets/cage.h"
#include "screens/flow.h"

using namespace screens;

// Without FAULT defined, each #if reads it as 0, so only the #else lines apply. FAULT 2 adds a
// second default button, 8 a width of 301, and 11 a left of 2790 on a 3000-wide screen. FAULT 3
// widens the picture to 1290, and 9 drops its picture.
constexpr ElementSpec elements[] = {
    {.name = "Command1", .kind = ElementKind::button, .left = 15, .top = 15, .width = 300, .height = 300, .is_default = true},
#if FAULT == 2
    {.name = "Command2", .kind = ElementKind::button, .left = 15, .top = 330, .width = 300, .height = 300, .is_default = true},
#elif FAULT == 8
    {.name = "Command2", .kind = ElementKind::button, .left = 15, .top = 330, .width = 301, .height = 300},
#elif FAULT == 11
    {.name = "Command2", .kind = ElementKind::button, .left = 2790, .top = 330, .width = 300, .height = 300},
#endif
    {.name = "Label1", .kind = ElementKind::label, .left = 15, .top = 15, .width = 300, .height = 300},
#if FAULT == 3
    {.name = "Image1", .kind = ElementKind::picture, .left = 0, .top = 0, .width = 1290, .height = 1155, .picture = &assets::cage},
#elif FAULT == 9
    {.name = "Image1", .kind = ElementKind::picture, .left = 0, .top = 0, .width = 1275, .height = 1155},
#else
    {.name = "Image1", .kind = ElementKind::picture, .left = 0, .top = 0, .width = 1275, .height = 1155, .picture = &assets::cage},
#endif
};
#if FAULT == 7
// Only FAULT 7 gives the screen a left.
constexpr ScreenSpec screen{.name = "Form1", .width = 3000, .height = 3000, .left = 7, .elements = elements};
#else
constexpr ScreenSpec screen{.name = "Form1", .width = 3000, .height = 3000, .elements = elements};
#endif
constexpr const ScreenSpec* screens_list[] = {&screen};

// FAULT 1 names Command9, which is not declared, 4 binds a click to a label, 5 shows Form9, not in
// screens_list, 10 sets an image's text on pointer move, and 12 chains five actions.
constexpr Binding bindings[] = {
#if FAULT == 1
    {"Form1", "Command9", Event::OnClick, {end_program()}},
#elif FAULT == 4
    {"Form1", "Label1", Event::OnClick, {end_program()}},
#elif FAULT == 5
    {"Form1", "Command1", Event::OnClick, {show("Form9")}},
#elif FAULT == 10
    {"Form1", "Command1", Event::OnPointerMove, {set_text("Image1", "hint")}},
#elif FAULT == 12
    {"Form1", "Command1", Event::OnClick, {hide("Form1"), show("Form1"), hide("Form1"), show("Form1"), end_program()}},
#else
    {"Form1", "Command1", Event::OnClick, {end_program()}},
#endif
};

#if FAULT == 6
// Form2 is not among the declared screens.
constexpr Program program{.name = "test", .screens = screens_list, .flow = {.start_screen = "Form2", .bindings = bindings}};
#else
constexpr Program program{.name = "test", .screens = screens_list, .flow = {.start_screen = "Form1", .bindings = bindings}};
#endif
// Checked at compile time, so a faulty variant stops the build here or at an earlier check.
static_assert(well_formed(program));
