// engine/paired_test: whether one server is faster than another over paired samples.
//
// The Wilcoxon signed-rank test, one-sided: the differences d_i = slower_i - faster_i -
// margin are ranked by size (ties take their mean rank, zero differences are dropped)
// and W+ is the sum of the ranks of the positive ones. Under the hypothesis that the
// differences are symmetric about zero (the candidate is not faster by the margin),
// each rank is positive or negative with equal chance; the p-value is the chance of a
// W+ at least this large. It is computed exactly (over all sign patterns, ties
// included) for up to ExactPairLimit differences, else with the normal approximation
// corrected for ties and continuity. It assumes no shape of the times, and one very
// slow sample moves it no more than any other large difference.
//
// The estimate that belongs to the test is Hodges and Lehmann's: the median of the Walsh
// averages (d_i + d_j) / 2 over every i <= j, the shift at which W+ balances.
//
//   const PairedTest t = WilcoxonSignedRank(currentTimes, candidateTimes, 5.0);
//   if (t.pValue < 0.05) ... candidate faster by more than 5 ms ...
//   const double gain = HodgesLehmann(differences);
#pragma once

#include <cstddef>
#include <vector>

namespace engine {

inline constexpr size_t ExactPairLimit = 400;

struct PairedTest {
    size_t pairs = 0;     // non-zero differences used
    double wPlus = 0;     // the statistic
    double pValue = 1.0;  // 1 when no pair remains
    bool exact = false;
};

// slower[i] and faster[i] form pair i; the two lists have the same length.
PairedTest WilcoxonSignedRank(const std::vector<double>& slower, const std::vector<double>& faster,
                              double marginMs);

// The median of the Walsh averages of values, exact; memory grows with n, not with the
// n (n + 1) / 2 averages, which are never all made. 0 for no values.
double HodgesLehmann(std::vector<double> values);

}  // namespace engine
