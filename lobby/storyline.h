// Story1 .. Story3: the back story, read in order with Next, Next, Back.
#pragma once

#include "assets/story1.h"
#include "assets/story2.h"
#include "assets/story3.h"
#include "screens/flow.h"

namespace lobby {

using namespace screens;

// Reading order here is Label2, Image1, Label1, Label3, Des, then Next. All three story screens
// share Label2's text, so a screen reader names each screen the same and only the Des line tells
// the pages apart. Next carries tab_index 3 even though it is the screen's only button.
inline constexpr ElementSpec story1_elements[] = {
    {.name = "Command4", .kind = ElementKind::button, .left = 4560, .top = 4320, .width = 1695, .height = 375, .text = "Next", .font = size_1425, .tab_index = 3},
    {.name = "Image1", .kind = ElementKind::picture, .left = 3600, .top = 600, .width = 2820, .height = 3435, .picture = &assets::story1},
    {.name = "Label3", .kind = ElementKind::label, .left = 240, .top = 2520, .width = 3255, .height = 735, .text = "He had not a care in the world...", .font = size_1575},
    {.name = "Des", .kind = ElementKind::label, .left = 240, .top = 4320, .width = 3975, .height = 375, .text = "Story 1 / 3, click to continue...", .font = size_1425},
    {.name = "Shape2", .kind = ElementKind::panel, .left = 120, .top = 4200, .width = 6255, .height = 615},
    {.name = "Label1", .kind = ElementKind::label, .left = 240, .top = 840, .width = 3255, .height = 1575, .text = "Once upon a time, our hero, Tovik, lived a happy life with his friends...", .font = size_1575},
    {.name = "Shape1", .kind = ElementKind::panel, .left = 120, .top = 720, .width = 3495, .height = 3375},
    {.name = "Label2", .kind = ElementKind::label, .left = 120, .top = 0, .width = 5895, .height = 735, .text = "Storyline...", .font = size_2625},
};

// Laid out like Story1, except that Label3 moves up to 1800 and grows to 1935 high for its longer
// sentence.
inline constexpr ElementSpec story2_elements[] = {
    {.name = "Command4", .kind = ElementKind::button, .left = 4560, .top = 4320, .width = 1695, .height = 375, .text = "Next", .font = size_1425, .tab_index = 3},
    {.name = "Image1", .kind = ElementKind::picture, .left = 3600, .top = 600, .width = 2820, .height = 3420, .picture = &assets::story2},
    {.name = "Label3", .kind = ElementKind::label, .left = 240, .top = 1800, .width = 3255, .height = 1935, .text = "They captured everyone except Tovik and put them inside metal cages that could only be opened from the outside.", .font = size_1575},
    {.name = "Des", .kind = ElementKind::label, .left = 240, .top = 4320, .width = 3975, .height = 375, .text = "Story 2 / 3, click to continue...", .font = size_1425},
    {.name = "Shape2", .kind = ElementKind::panel, .left = 120, .top = 4200, .width = 6255, .height = 615},
    {.name = "Label1", .kind = ElementKind::label, .left = 240, .top = 840, .width = 3135, .height = 1575, .text = "...until some evil trouble makers showed up...", .font = size_1575},
    {.name = "Shape1", .kind = ElementKind::panel, .left = 120, .top = 720, .width = 3495, .height = 3375},
    {.name = "Label2", .kind = ElementKind::label, .left = 120, .top = 0, .width = 5895, .height = 735, .text = "Storyline...", .font = size_2625},
};

// The last page drops Label3 and gives Label1 the whole text column, 3135 high. Its one button
// reads Back, yet it leads on to the menu rather than to Story2.
inline constexpr ElementSpec story3_elements[] = {
    {.name = "Command4", .kind = ElementKind::button, .left = 4560, .top = 4320, .width = 1695, .height = 375, .text = "Back", .font = size_1425, .tab_index = 3},
    {.name = "Image1", .kind = ElementKind::picture, .left = 3600, .top = 600, .width = 2820, .height = 3435, .picture = &assets::story3},
    {.name = "Des", .kind = ElementKind::label, .left = 240, .top = 4320, .width = 3975, .height = 375, .text = "Story 3 / 3, click to return...", .font = size_1425},
    {.name = "Shape2", .kind = ElementKind::panel, .left = 120, .top = 4200, .width = 6255, .height = 615},
    {.name = "Label1", .kind = ElementKind::label, .left = 240, .top = 840, .width = 3255, .height = 3135, .text = "Now it's up to Tovik to save his friends from their cages, which have been scattered across the land, using special abilities given to him by the powers of good...", .font = size_1575},
    {.name = "Shape1", .kind = ElementKind::panel, .left = 120, .top = 720, .width = 3495, .height = 3375},
    {.name = "Label2", .kind = ElementKind::label, .left = 120, .top = 0, .width = 5895, .height = 735, .text = "Storyline...", .font = size_2625},
};

// The three story specs differ only in name and elements. All of them carry the title Form3, the
// same size as Form1 and Form2, and a centred start.
inline constexpr ScreenSpec story1{.name = "Story1", .title = "Form3", .width = 6495, .height = 4935, .start_position = StartPosition::centred, .elements = story1_elements};
inline constexpr ScreenSpec story2{.name = "Story2", .title = "Form3", .width = 6495, .height = 4935, .start_position = StartPosition::centred, .elements = story2_elements};
inline constexpr ScreenSpec story3{.name = "Story3", .title = "Form3", .width = 6495, .height = 4935, .start_position = StartPosition::centred, .elements = story3_elements};

// Each Command4 here does something different from the Command4 on Form1 or Form2, because a
// binding is found by screen name, element name and event together. Each step shows the next
// screen before hiding the current one. No binding goes back one page, and there is no hover
// binding, so these buttons carry no screen-reader description.
inline constexpr Binding storyline_bindings[] = {
    {"Story1", "Command4", Event::OnClick, {show("Story2"), hide("Story1")}},
    {"Story2", "Command4", Event::OnClick, {show("Story3"), hide("Story2")}},
    {"Story3", "Command4", Event::OnClick, {show("Form1"), hide("Story3")}},
};

}  // namespace lobby
