// The five programs, for tests and tools that go over all of them.
#pragma once

#include <array>

#include "briefing/intros.h"
#include "ending/ending.h"
#include "lobby/lobby.h"

namespace screens::testing {
inline std::array<const Program*, 5> all_programs() {
    return {&lobby::program, &briefing::intro2, &briefing::intro3, &briefing::intro4, &ending::program};
}
}  // namespace screens::testing
