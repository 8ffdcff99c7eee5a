/*
 * Builds the three briefing programs. Each one holds a single level screen, opens at Midpoint1 and
 * has one binding made by continue_binding for its level. The static_asserts make the build fail
 * if well_formed rejects any of the three.
 */
#include "briefing/intros.h"

#include "briefing/briefing.h"

namespace briefing {

namespace {
constexpr const ScreenSpec* intro2_screens[] = {&level2_screen};
constexpr const ScreenSpec* intro3_screens[] = {&level3_screen};
constexpr const ScreenSpec* intro4_screens[] = {&level4_screen};
constexpr Binding intro2_bindings[] = {continue_binding(level2)};
constexpr Binding intro3_bindings[] = {continue_binding(level3)};
constexpr Binding intro4_bindings[] = {continue_binding(level4)};
}  // namespace

// The three programs differ only in their name, screen list and binding list.
constexpr Program intro2{.name = "intro2", .screens = intro2_screens, .flow = {.start_screen = "Midpoint1", .bindings = intro2_bindings}};
constexpr Program intro3{.name = "intro3", .screens = intro3_screens, .flow = {.start_screen = "Midpoint1", .bindings = intro3_bindings}};
constexpr Program intro4{.name = "intro4", .screens = intro4_screens, .flow = {.start_screen = "Midpoint1", .bindings = intro4_bindings}};
static_assert(well_formed(intro2));
static_assert(well_formed(intro3));
static_assert(well_formed(intro4));

}  // namespace briefing
