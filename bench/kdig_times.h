// bench/kdig_times: the query times kdig prints (";; From ... in 0.1 ms"), in order.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

// Scans kdig's output line by line and considers only lines starting with ";;". The number is cut
// from between the last " in " and the last " ms", so ";; From ... in 0.1 ms" yields 0.1; lines
// lacking either marker or a parsable number add nothing.
inline std::vector<double> KdigTimes(const std::string& output) {
    std::vector<double> times;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with(";;")) continue;
        const auto in = line.rfind(" in ");
        const auto ms = line.rfind(" ms");
        if (in == std::string::npos || ms == std::string::npos || ms < in) continue;
        const std::string number = line.substr(in + 4, ms - in - 4);
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (end != number.c_str()) times.push_back(value);
    }
    return times;
}

}  // namespace bench
