#pragma once
#include "screens/flow.h"
namespace ending {
// The ending program: the conclusion and Quit.
extern const screens::Program program;
}
