/*
 * Assembles the lobby program, starting at Form1: the menu, the three story screens, the credits
 * and the briefing's level1_screen. The bindings from every header are joined into one list.
 */
#include "lobby/lobby.h"

#include "briefing/briefing.h"
#include "lobby/credits.h"
#include "lobby/menu.h"
#include "lobby/storyline.h"

namespace lobby {

namespace {
constexpr const ScreenSpec* screens[] = {&form1, &story1, &story2, &story3, &form2, &briefing::level1_screen};

constexpr auto bindings = [] {
    // The array is sized to the three lists plus one slot for the level-one Continue binding, and
    // it is filled at compile time. Adding another binding outside those lists means raising this
    // count as well.
    std::array<Binding, std::size(form1_bindings) + std::size(storyline_bindings) + std::size(credits_bindings) + 1> all{};
    std::size_t n = 0;
    for (const Binding& b : form1_bindings) all[n++] = b;
    for (const Binding& b : storyline_bindings) all[n++] = b;
    for (const Binding& b : credits_bindings) all[n++] = b;
    all[n++] = briefing::continue_binding(briefing::level1);
    return all;
}();
}  // namespace

constexpr Program program{.name = "lobby", .screens = screens, .flow = {.start_screen = "Form1", .bindings = bindings}};
static_assert(well_formed(program));

}  // namespace lobby
