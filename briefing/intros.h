#pragma once
#include "screens/flow.h"
namespace briefing {
// The three briefing programs: one screen each, Continue starts the level.
extern const screens::Program intro2;
extern const screens::Program intro3;
extern const screens::Program intro4;
}
