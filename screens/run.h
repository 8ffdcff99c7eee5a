// Each host provides this: open the program's start screen, take events until
// the program ends, return the process's exit status.
#pragma once

#include "screens/flow.h"

namespace screens {
int run(const Program& program);
}
