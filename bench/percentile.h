// bench/percentile: the nearest-rank percentile the benchmarks report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

// fraction 0.5 is the median, 0.99 the p99, 1.0 the largest value; 0 for no values.
inline double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(fraction * static_cast<double>(values.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, values.size());
    return values[rank - 1];
}

}  // namespace bench
