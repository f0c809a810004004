/*
 * Drives a progress line over a string stream and reads both its current text and the raw bytes
 * drawn: one terminal line is redrawn in place, zero-based rows and sites are shown counted from
 * one, and nothing more is drawn after the finish or when the stream is not a terminal.
 */
#include "app/cli/cli_progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace cli {
namespace {

TEST(ProgressLine, DrawsOneLineInPlaceAndErasesItAtTheEnd) {
    std::ostringstream stream;
    ProgressLine progress(stream, true);
    progress.BeginRow(2, 6, "8.8.8.8");
    progress.BeginSite(3, 6);
    EXPECT_EQ(progress.Text().rfind("row 3 of 6  8.8.8.8  site 4 of 6  ", 0), 0u) << progress.Text();
    // An empty address is drawn as a dash.
    progress.BeginRow(3, 6, "");
    EXPECT_EQ(progress.Text().rfind("row 4 of 6  -  ", 0), 0u) << progress.Text();
    progress.Finish();
    const std::string drawn = stream.str();
    EXPECT_NE(drawn.find("\r\x1b[KMeasuring: row 3 of 6  8.8.8.8  site 4 of 6  "), std::string::npos);
    EXPECT_EQ(drawn.find('\n'), std::string::npos);  // never more than the one line
    EXPECT_TRUE(drawn.ends_with("\r\x1b[K"));
    progress.BeginRow(4, 6, "9.9.9.9");  // after the end: nothing more
    // A late redraw would leave text after the erase sequence, so the ending shows it.
    EXPECT_TRUE(stream.str().ends_with("\r\x1b[K"));
}

TEST(ProgressLine, WritesNothingWhenNotOnATerminal) {
    std::ostringstream stream;
    {
        ProgressLine progress(stream, false);
        progress.BeginRow(0, 6, "8.8.8.8");
        progress.BeginSite(0, 6);
        progress.Finish();
    }
    EXPECT_TRUE(stream.str().empty());
}

}  // namespace
}  // namespace cli
