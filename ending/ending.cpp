/*
 * Builds the ending program from its one screen, Story1, starting there, and checks it at compile
 * time.
 */
#include "ending/ending.h"

#include "ending/conclusion.h"

namespace ending {

namespace {
constexpr const ScreenSpec* screens[] = {&story1};
}

constexpr Program program{.name = "ending", .screens = screens, .flow = {.start_screen = "Story1", .bindings = bindings}};
static_assert(well_formed(program));

}  // namespace ending
