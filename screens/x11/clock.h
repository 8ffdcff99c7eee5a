// The Linux host's clock (loop.cpp).
#pragma once

#include "screens/session.h"

namespace screens::x11 {

// A monotonic clock in milliseconds: CLOCK_MONOTONIC.
Millis now();

}  // namespace screens::x11
