// The checks of the test programs run under Wine: each failure printed,
// counted for the exit status.
#pragma once

#include <cstdio>
#include <string>

namespace wine_checks {

inline int failures = 0;

inline void expect(bool ok, const char* what, const std::string& detail = {}) {
    if (ok) return;
    ++failures;
    std::printf("FAILED: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
}

}  // namespace wine_checks
