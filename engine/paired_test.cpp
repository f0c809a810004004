#include "engine/paired_test.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace engine {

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
