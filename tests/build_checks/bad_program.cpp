// Declarations with one fault each (chosen by FAULT); each must stop the
// compiler at the check that names it.
#include "assets/cage.h"
#include "screens/flow.h"

using namespace screens;

constexpr ElementSpec elements[] = {
    {.name = "Command1", .kind = ElementKind::button, .left = 15, .top = 15, .width = 300, .height = 300, .is_default = true},
#if FAULT == 2
    {.name = "Command2", .kind = ElementKind::button, .left = 15, .top = 330, .width = 300, .height = 300, .is_default = true},
#endif
    {.name = "Label1", .kind = ElementKind::label, .left = 15, .top = 15, .width = 300, .height = 300},
#if FAULT == 3
    {.name = "Image1", .kind = ElementKind::picture, .left = 0, .top = 0, .width = 1290, .height = 1155, .picture = &assets::cage},
#else
    {.name = "Image1", .kind = ElementKind::picture, .left = 0, .top = 0, .width = 1275, .height = 1155, .picture = &assets::cage},
#endif
};
constexpr ScreenSpec screen{.name = "Form1", .width = 3000, .height = 3000, .elements = elements};
constexpr const ScreenSpec* screens_list[] = {&screen};

constexpr Binding bindings[] = {
#if FAULT == 1
    {"Form1", "Command9", Event::OnClick, {end_program()}},
#elif FAULT == 4
    {"Form1", "Label1", Event::OnClick, {end_program()}},
#elif FAULT == 5
    {"Form1", "Command1", Event::OnClick, {show("Form9")}},
#else
    {"Form1", "Command1", Event::OnClick, {end_program()}},
#endif
};

constexpr Program program{.name = "test", .screens = screens_list, .flow = {.start_screen = "Form1", .bindings = bindings}};
static_assert(well_formed(program));
