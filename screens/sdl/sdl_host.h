// The Linux host: SDL2 windows that the core presenter draws into.
#pragma once

#include <memory>

#include "screens/flow.h"
#include "screens/font.h"

namespace screens {

// Runs the program on SDL2 until it ends; returns the exit status. Prints one
// line to standard error and returns non-zero when there is no display.
int run_sdl(const Program& program);

}  // namespace screens
