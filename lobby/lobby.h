#pragma once
#include "screens/flow.h"
namespace lobby {
// The menu program: main menu, storyline, credits and the level-1 briefing.
extern const screens::Program program;
}
