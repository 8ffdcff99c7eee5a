// Midpoint1, the level briefing, in its four variants: the same layout with
// each level's texts, scene, window place and level program.
#pragma once

#include <array>

#include "assets/cage.h"
#include "assets/level1.h"
#include "assets/level2.h"
#include "assets/level3.h"
#include "assets/level4.h"
#include "screens/flow.h"

namespace briefing {

using namespace screens;

// Holds everything that differs between the four briefings; elements, screen and continue_binding
// fill the shared layout from it.
struct Variant {
    StartPosition start_position = StartPosition::fixed;
    // Used only when start_position is fixed; level1 is centred and leaves both at 0.
    int left = 0, top = 0;  // twips, for fixed
    std::string_view title;          // Label2
    std::string_view introduction;   // Label1
    std::string_view paragraph;      // Label6
    // Height of Label6 in twips: 1335 for level1 and 1575 for the others.
    int paragraph_height = 0;        // twips
    std::string_view lead_in;        // Label3
    std::string_view ability;        // Label5
    std::string_view cages;          // Label7
    const Picture* scene = nullptr;  // Image1
    // Passed unchanged to launch, so the trailing space in level3 and level4 is kept.
    std::string_view command_line;   // launched by Continue, exactly as written
};

// The only variant centred on the screen instead of placed at fixed twip coordinates.
inline constexpr Variant level1{
    .start_position = StartPosition::centred,
    .title = "Level 1... Deep green sea...",
    .introduction = "Your adventure begins near the sea, where you'll find water, islands, treasure and sharks!",
    .paragraph = "The powers of good see that Tovik cannot swim, and so give him a swimming ability. You'll need to use this ability to complete the level. Press RETURN at any time to toggle the ability on or off.",
    .paragraph_height = 1335,
    .lead_in = "In this level you can swim using your",
    .ability = "swimming ability!",
    .cages = "Find 3 cages",
    .scene = &assets::level1,
    .command_line = "Level1.exe",
};

inline constexpr Variant level2{
    .left = 3480, .top = 3285,
    .title = "Level 2... Up in the clouds...",
    .introduction = "After finding 3 cages near the sea, you begin to look high up in the sky for more...",
    .paragraph = "The powers of good see that Tovik cannot jump very far and give him a running ability so he can jump further. You will need to use this ability to complete the level. Press RETURN at any time to toggle the ability on or off.",
    .paragraph_height = 1575,
    .lead_in = "In this level you can run using your",
    .ability = "running ability!",
    .cages = "Find 4 cages",
    .scene = &assets::level2,
    .command_line = "Level2.exe",
};

inline constexpr Variant level3{
    .left = 3660, .top = 3105,
    .title = "Level 3... The train top...",
    .introduction = "Tovik finds himself on top of a fast moving train, face to face with evil trouble makers...",
    .paragraph = "The powers of good know that there are many tunnels along the railway line and so give Tovik a crouch ability to avoid them. This ability will help you to complete the level. Press RETURN at any time to toggle the ability on or off.",
    .paragraph_height = 1575,
    .lead_in = "In this level you can crouch using your",
    .ability = "crouching ability!",
    .cages = "Find 3 cages",
    .scene = &assets::level3,
    .command_line = "Level3.exe ",
};

inline constexpr Variant level4{
    .left = 3480, .top = 3285,
    .title = "Level 4... The final frontier...",
    .introduction = "The powers of good take Tovik to outer space, where the final few cages can be found...",
    .paragraph = "They know about the dangers found in space, and so arm Tovik with a shooting ability. You will need to use this ability to complete the level. Press RETURN at any time to toggle the ability on or off.",
    .paragraph_height = 1575,
    .lead_in = "In this level you can shoot using your",
    .ability = "shooting ability!",
    .cages = "Find 4 cages",
    .scene = &assets::level4,
    .command_line = "Level4.exe ",
};

// Builds all 14 elements in twips; only Label1, Label2, Label3, Label5, Label6 (text and height),
// Label7 and Image1 take values from the variant, and the rest are the same in every level.
constexpr std::array<ElementSpec, 14> elements(const Variant& v) {
    return {{
        {.name = "Command4", .kind = ElementKind::button, .left = 6000, .top = 4800, .width = 1695, .height = 375, .text = "Continue", .font = size_1425, .tab_index = 0},
        {.name = "Label7", .kind = ElementKind::label, .left = 5520, .top = 2760, .width = 1815, .height = 375, .text = v.cages, .font = size_1575},
        {.name = "Image2", .kind = ElementKind::picture, .left = 6480, .top = 3360, .width = 1275, .height = 1155, .picture = &assets::cage},
        {.name = "Label6", .kind = ElementKind::label, .left = 240, .top = 1560, .width = 4935, .height = v.paragraph_height, .text = v.paragraph, .font = size_1125},
        {.name = "Label5", .kind = ElementKind::label, .left = 240, .top = 3600, .width = 4935, .height = 375, .text = v.ability, .font = size_1575, .text_colour = black},
        {.name = "Label4", .kind = ElementKind::label, .left = 240, .top = 4080, .width = 4935, .height = 375, .text = "Press RETURN to toggle this ability!", .font = size_1575, .text_colour = red},
        {.name = "Label3", .kind = ElementKind::label, .left = 240, .top = 3240, .width = 4935, .height = 375, .text = v.lead_in, .font = size_1575, .text_colour = black},
        {.name = "Image1", .kind = ElementKind::picture, .left = 5400, .top = 720, .width = 2400, .height = 1800, .picture = v.scene},
        {.name = "Des", .kind = ElementKind::label, .left = 240, .top = 4800, .width = 3975, .height = 375, .text = "Continue the adventure...", .font = size_1425},
        {.name = "Label2", .kind = ElementKind::label, .left = 120, .top = 0, .width = 5895, .height = 735, .text = v.title, .font = size_2625},
        {.name = "Label1", .kind = ElementKind::label, .left = 240, .top = 840, .width = 4935, .height = 615, .text = v.introduction, .font = size_1125},
        {.name = "Shape2", .kind = ElementKind::panel, .left = 120, .top = 4680, .width = 7695, .height = 615},
        {.name = "Shape3", .kind = ElementKind::panel, .left = 120, .top = 720, .width = 5175, .height = 3855},
        {.name = "Shape4", .kind = ElementKind::panel, .left = 5400, .top = 2640, .width = 2415, .height = 1935},
    }};
}

// The element span must point at storage that outlives the screen, so it is passed in rather than
// built here from a temporary array, which would leave it dangling.
constexpr ScreenSpec screen(const Variant& v, std::span<const ElementSpec> elements) {
    return {.name = "Midpoint1", .title = "Form1", .width = 7935, .height = 5415, .start_position = v.start_position,
            .left = v.left, .top = v.top, .elements = elements};
}

// Continue starts the level and ends the briefing's program at once.
constexpr Binding continue_binding(const Variant& v) {
    // The actions run in the order listed: the level is launched minimized and active, then the
    // briefing's program ends.
    return {"Midpoint1", "Command4", Event::OnClick, {launch(v.command_line, ShowMode::minimized_active), end_program()}};
}

// Each variant's elements are kept in a named constant with static lifetime so that the spans in
// the screens below stay valid.
inline constexpr auto level1_elements = elements(level1);
inline constexpr auto level2_elements = elements(level2);
inline constexpr auto level3_elements = elements(level3);
inline constexpr auto level4_elements = elements(level4);

// Each screen pairs a variant with its own element array; pairing level2 with level3's elements
// would show the wrong texts and scene.
inline constexpr ScreenSpec level1_screen = screen(level1, level1_elements);
inline constexpr ScreenSpec level2_screen = screen(level2, level2_elements);
inline constexpr ScreenSpec level3_screen = screen(level3, level3_elements);
inline constexpr ScreenSpec level4_screen = screen(level4, level4_elements);

}  // namespace briefing
