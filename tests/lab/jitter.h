// tests/lab/jitter: log-normal factors for the lab's delays, so that a server's times
// spread as real ones do (a long tail above, a floor below) around a known median.
//
//   lab::LogNormalJitter jitter(seed);
//   const double ms = 40 * jitter.Factor(0.3);   // median 40 ms, sigma 0.3 of the log
#pragma once

#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>

namespace lab {

class LogNormalJitter {
public:
    explicit LogNormalJitter(uint64_t seed = std::random_device{}()) : engine_(seed) {}

    // exp(sigma * z) for a standard normal z: median 1; 1 exactly for sigma 0.
    double Factor(double sigma) {
        if (sigma <= 0) return 1.0;
        std::lock_guard<std::mutex> guard(mutex_);
        return std::exp(sigma * normal_(engine_));
    }
    void Seed(uint64_t seed) {
        std::lock_guard<std::mutex> guard(mutex_);
        engine_.seed(seed);
        normal_.reset();
    }

private:
    std::mutex mutex_;
    std::mt19937_64 engine_;
    std::normal_distribution<double> normal_{0.0, 1.0};
};

}  // namespace lab
