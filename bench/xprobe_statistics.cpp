// Times and percentiles for the figures.
#include "bench/xprobe.h"

#include <algorithm>
#include <cmath>

namespace xprobe {

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Nearest-rank percentile over a sorted copy, so the caller's order is kept: p=90 over 5 values
// gives rank ceil(4.5)=5, the largest, and p=0 clamps to rank 1, the smallest.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p / 100.0 * values.size())));
    return values[std::min(rank, values.size()) - 1];
}

}  // namespace xprobe
