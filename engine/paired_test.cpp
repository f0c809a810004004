#include "engine/paired_test.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace engine {
namespace {

// The Walsh averages of sorted values at or below t, counted without making them:
// d_i + d_j <= 2t for i <= j, the largest such j falling as i rises.
size_t WalshAtOrBelow(const std::vector<double>& d, double t) {
    size_t count = 0;
    size_t j = d.size();
    for (size_t i = 0; i < d.size(); ++i) {
        while (j > i && d[i] + d[j - 1] > 2 * t) --j;
        if (j <= i) break;
        count += j - i;
    }
    return count;
}

// The k-th smallest Walsh average (from 1) of sorted values. Bisection on the value keeps
// WalshAtOrBelow(lo) < k <= WalshAtOrBelow(hi) until no more than n averages lie between
// the bounds; those are then made and the one sought picked out.
double KthWalsh(const std::vector<double>& d, size_t k) {
    const size_t n = d.size();
    double lo = d.front(), hi = d.back();
    size_t below = WalshAtOrBelow(d, lo), atHi = n * (n + 1) / 2;
    if (below >= k) return lo;
    while (atHi - below > n) {
        const double mid = lo + (hi - lo) / 2;
        if (!(mid > lo && mid < hi)) return hi;  // no double between: the average is hi
        const size_t count = WalshAtOrBelow(d, mid);
        if (count >= k) {
            hi = mid;
            atHi = count;
        } else {
            lo = mid;
            below = count;
        }
    }
    // Pair i has its averages in (lo, hi] for j in [max(i, jLo), jHi).
    std::vector<double> inside;
    size_t jLo = n, jHi = n;
    for (size_t i = 0; i < n; ++i) {
        while (jHi > i && d[i] + d[jHi - 1] > 2 * hi) --jHi;
        while (jLo > i && d[i] + d[jLo - 1] > 2 * lo) --jLo;
        for (size_t j = std::max(i, jLo); j < jHi; ++j) inside.push_back((d[i] + d[j]) / 2);
    }
    const auto kth = inside.begin() + static_cast<std::ptrdiff_t>(k - below - 1);
    std::nth_element(inside.begin(), kth, inside.end());
    return *kth;
}

}  // namespace

double HodgesLehmann(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const size_t averages = n * (n + 1) / 2;
    if (averages % 2) return KthWalsh(values, averages / 2 + 1);
    return (KthWalsh(values, averages / 2) + KthWalsh(values, averages / 2 + 1)) / 2;
}

PairedTest WilcoxonSignedRank(const std::vector<double>& slower, const std::vector<double>& faster,
                              double marginMs) {
    PairedTest test;
    std::vector<double> d;
    for (size_t i = 0; i < slower.size() && i < faster.size(); ++i) {
        const double difference = slower[i] - faster[i] - marginMs;
        if (difference != 0) d.push_back(difference);
    }
    const size_t n = d.size();
    test.pairs = n;
    if (n == 0) return test;

    // Mean ranks of |d|, doubled so that tied ranks stay whole numbers.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return std::fabs(d[a]) < std::fabs(d[b]); });
    std::vector<size_t> doubledRank(n);
    double tieTerm = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j + 1 < n && std::fabs(d[order[j + 1]]) == std::fabs(d[order[i]])) ++j;
        const size_t ties = j - i + 1;
        for (size_t k = i; k <= j; ++k) doubledRank[order[k]] = i + j + 2;  // 2 x mean of i+1 .. j+1
        tieTerm += static_cast<double>(ties * ties * ties - ties);
        i = j + 1;
    }
    size_t doubledW = 0, doubledTotal = 0;
    for (size_t i = 0; i < n; ++i) {
        doubledTotal += doubledRank[i];
        if (d[i] > 0) doubledW += doubledRank[i];
    }
    test.wPlus = static_cast<double>(doubledW) / 2;

    if (n <= ExactPairLimit) {
        // ways[s]: sign patterns whose positive doubled ranks sum to s, as probabilities.
        std::vector<double> ways(doubledTotal + 1, 0.0);
        ways[0] = 1.0;
        size_t reach = 0;
        for (const size_t r : doubledRank) {
            for (size_t s = reach + 1; s-- > 0;) {
                if (ways[s] != 0) ways[s + r] += ways[s] * 0.5;
                ways[s] *= 0.5;
            }
            reach += r;
        }
        double tail = 0;
        for (size_t s = doubledW; s <= doubledTotal; ++s) tail += ways[s];
        test.pValue = std::min(1.0, tail);
        test.exact = true;
        return test;
    }
    const double nn = static_cast<double>(n);
    const double mean = nn * (nn + 1) / 4;
    const double variance = nn * (nn + 1) * (2 * nn + 1) / 24 - tieTerm / 48;
    if (variance <= 0) return test;
    const double z = (test.wPlus - mean - 0.5) / std::sqrt(variance);
    test.pValue = 0.5 * std::erfc(z / std::sqrt(2.0));
    return test;
}

}  // namespace engine
