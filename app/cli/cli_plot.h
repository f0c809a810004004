// app/cli/cli_plot: the picture of a run that `vokdnsopt measure --plot FILE` draws.
//
// One row per server: a box plot of its access times over every site and round (the box
// from the first to the third quartile, the median as a bar, whiskers to the farthest
// time within 1.5 box lengths, times beyond them as dots) and below it a thinner one of
// its resolve times; failed samples are counted at the row's right end in red; a row
// that was not measured says so. The recommended primary and alternate are marked, the
// axis is in ms. PNG or SVG by the file name's ending, drawn with Cairo and Pango.
//
//   if (!DrawRunPlot(report, "run.svg")) ... the file could not be written ...
#pragma once

#include <string>

#include "app/cli/cli_output.h"

namespace cli {

// False when the file could not be written or its ending names no known format.
bool DrawRunPlot(const RunReport& report, const std::string& path);

// The five numbers a box plot draws, over times in ms: whisker ends, quartiles, median.
struct BoxFigures {
    bool any = false;
    double low = 0, q1 = 0, median = 0, q3 = 0, high = 0;
    std::vector<double> outliers;
};
BoxFigures BoxOf(std::vector<double> times);

}  // namespace cli
