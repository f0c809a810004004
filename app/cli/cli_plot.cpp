/*
 * Draws a run's report as a box plot on a cairo surface and writes it to an SVG or PNG file.
 * DrawRunPlot picks the format from the path's ending, works out the height from the row count and
 * hands both kinds of surface to the same Draw. Draw goes over the rows twice: first to find the
 * largest time, which fixes one axis for all boxes, then to paint each row from top to bottom. Box
 * figures are computed anew from the raw samples, but failure counts come from each row's summary,
 * so Summarize must have run before.
 */
#include "app/cli/cli_plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/cli/cli_text.h"
#include "engine/sample_statistics.h"
#include "platform/text/text_helpers.h"

namespace cli {
namespace {

// Layout in cairo user units, which are pixels in the PNG and points in the SVG. The time axis
// gets what the label and failure columns leave: from 16 + 250 = 266 to 960 - 16 - 90 = 854, so
// 588 units.
constexpr double kWidth = 960;
constexpr double kLabelWidth = 250;
constexpr double kFailWidth = 90;
constexpr double kRowHeight = 46;
constexpr double kTop = 44;
constexpr double kAxisHeight = 46;
constexpr double kMargin = 16;
constexpr const char* kFont = "WenQuanYi Micro Hei, sans";

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};

// Only the text is lower-cased, so "PLOT.SVG" matches ".svg" but the suffix itself must be given
// in lower case. The size check has to come first, because std::equal reads as many characters
// from the text as the suffix has.
bool EndsWith(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// Draws in the source colour set by the caller. y is the vertical middle of the text; x is its
// left edge, or its right edge when rightAligned is set.
void Text(cairo_t* cr, const std::string& text, double x, double y, double size, bool bold = false,
          bool rightAligned = false) {
    std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr));
    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_from_string(kFont));
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout.get(), font.get());
    const std::string safe = TerminalText(text);
    pango_layout_set_text(layout.get(), safe.c_str(), -1);
    int width = 0, height = 0;
    // The size is known only after font and text are set, and both the centring and the right
    // alignment need it.
    pango_layout_get_pixel_size(layout.get(), &width, &height);
    cairo_move_to(cr, rightAligned ? x - width : x, y - height / 2.0);
    pango_cairo_show_layout(cr, layout.get());
}

// A step of 1, 2 or 5 times a power of ten that gives about six ticks.
double TickStep(double range) {
    // The range must be above zero, since its logarithm is taken. For 105, raw is 17.5 and power
    // 10; 1 * 10 is too small, so the step is 20.
    const double raw = range / 6;
    const double power = std::pow(10, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) return m * power;
    }
    // Reached when raw is more than five times the power: 70 gives 100.
    return 10 * power;
}

std::vector<double> Times(const engine::ServerSamples& s, engine::SampleKind kind) {
    std::vector<double> times;
    for (const engine::SiteSample& sample : s.samples) {
        double ms = 0;
        // Samples without a time of this kind are left out, so failures don't distort the box;
        // they are counted beside it instead.
        if (engine::SampleTime(sample, kind, &ms)) times.push_back(ms);
    }
    return times;
}

// y is the middle of the box, left the position of 0 ms and scale the units per millisecond.
void Box(cairo_t* cr, const BoxFigures& b, double y, double height, double (*colour)[3], double left,
         double scale) {
    if (!b.any) return;
    const auto x = [&](double ms) { return left + ms * scale; };
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, x(b.low), y);
    cairo_line_to(cr, x(b.q1), y);
    cairo_move_to(cr, x(b.q3), y);
    cairo_line_to(cr, x(b.high), y);
    for (const double end : {b.low, b.high}) {
        cairo_move_to(cr, x(end), y - height / 3);
        cairo_line_to(cr, x(end), y + height / 3);
    }
    cairo_stroke(cr);
    // When the quartiles coincide the box would have no width; one unit keeps it visible.
    const double w = std::max(1.0, x(b.q3) - x(b.q1));
    cairo_rectangle(cr, x(b.q1), y - height / 2, w, height);
    cairo_set_source_rgb(cr, (*colour)[0], (*colour)[1], (*colour)[2]);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, x(b.median), y - height / 2);
    cairo_line_to(cr, x(b.median), y + height / 2);
    cairo_stroke(cr);
    for (const double o : b.outliers) {
        // cairo_arc joins the arc to an existing current point with a line. The stroke before the
        // loop and the fill after each dot clear the path, so the dots stay separate.
        cairo_arc(cr, x(o), y, 2.2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void Draw(cairo_t* cr, const RunReport& report, double height) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Starting at 1 keeps the range for TickStep above zero even when no row has a time.
    double maxMs = 1;
    for (const RowResult& row : report.rows) {
        for (const auto kind : {engine::SampleKind::Access, engine::SampleKind::Resolve}) {
            const BoxFigures b = BoxOf(Times(row.samples, kind));
            if (!b.any) continue;
            maxMs = std::max(maxMs, b.high);
            // Outliers count too, otherwise their dots would land beyond the axis, in the failure
            // column.
            for (const double o : b.outliers) maxMs = std::max(maxMs, o);
        }
    }
    const double step = TickStep(maxMs * 1.05);
    // Rounded up to a whole step so that the last grid line is the end of the axis. A largest time
    // of 100 gives a range of 105, a step of 20 and an axis to 120, at 588 / 120 = 4.9 units per
    // millisecond.
    const double axisMax = std::ceil(maxMs * 1.05 / step) * step;
    const double left = kMargin + kLabelWidth;
    const double right = kWidth - kMargin - kFailWidth;
    const double scale = (right - left) / axisMax;
    const double bottom = height - kAxisHeight;

    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    std::string title = "Access times per server (thick) and resolve times (thin), " +
                        std::to_string(report.plan.rounds) + (report.plan.rounds == 1 ? " round" : " rounds") +
                        " of " + std::to_string(report.sites.size()) + " sites";
    Text(cr, title, kMargin, 20, 14, true);

    // Grid and axis.
    cairo_set_line_width(cr, 1);
    // Half a step of slack keeps the last tick although repeated adding of a step such as 0.2
    // gathers rounding errors.
    for (double t = 0; t <= axisMax + step / 2; t += step) {
        const double x = left + t * scale;
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_move_to(cr, x + 0.5, kTop);
        cairo_line_to(cr, x + 0.5, bottom);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        Text(cr, platform::FormatNarrow("%g", t), x - 8, bottom + 12, 11);
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    Text(cr, "ms", right + 22, bottom + 12, 11, true);
    const bool anyFailed = std::any_of(report.rows.begin(), report.rows.end(),
                                       [](const RowResult& r) { return r.summary.access.failures > 0; });
    if (anyFailed) Text(cr, "failed", right + kFailWidth - 4, kTop - 10, 11, true, true);

    static double accessColour[3] = {0.36, 0.58, 0.86};
    static double resolveColour[3] = {0.70, 0.80, 0.65};
    // Rows appear in the order of report.rows, not in ranking order, and the printed number is
    // that zero-based index.
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const RowResult& row = report.rows[i];
        const double y = kTop + kRowHeight * static_cast<double>(i);
        // The index defaults to 0, so without the flag the first row would be marked in a report
        // that recommends nothing.
        const bool primary = report.hasPair && i == report.primary;
        const bool alternate = report.hasAlternate && i == report.alternate;
        if (primary || alternate) {
            cairo_set_source_rgb(cr, primary ? 0.87 : 0.93, primary ? 0.96 : 0.97, primary ? 0.86 : 0.92);
            // One unit less at top and bottom leaves a gap between two marked rows that are
            // neighbours.
            cairo_rectangle(cr, kMargin / 2, y + 1, kWidth - kMargin, kRowHeight - 2);
            cairo_fill(cr);
        }
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
        std::string label = std::to_string(i) + "  " + (row.address.empty() ? "-" : row.address);
        Text(cr, label, kMargin, y + kRowHeight * 0.33, 13, primary);
        std::string detail = PlainUtf8(row.provider);
        if (primary) detail += detail.empty() ? "primary" : "  · primary";
        if (alternate) detail += detail.empty() ? "alternate" : "  · alternate";
        if (row.Measured() && row.samples.Redirects()) detail += "  · redirects unknown names";
        cairo_set_source_rgb(cr, primary ? 0.1 : 0.35, primary ? 0.45 : 0.35, primary ? 0.1 : 0.35);
        Text(cr, detail, kMargin + 18, y + kRowHeight * 0.72, 11);

        if (!row.Measured()) {
            cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
            Text(cr, "not measured (" + PlainUtf8(row.note) + ")", left + 6, y + kRowHeight / 2, 11);
            continue;
        }
        // The two boxes share a row without touching: the access box covers about 10 to 24 units
        // below the row's top, the resolve box about 32 to 38.
        Box(cr, BoxOf(Times(row.samples, engine::SampleKind::Access)), y + kRowHeight * 0.38, 14, &accessColour,
            left, scale);
        Box(cr, BoxOf(Times(row.samples, engine::SampleKind::Resolve)), y + kRowHeight * 0.76, 6, &resolveColour,
            left, scale);
        const size_t failed = row.summary.access.failures;
        if (failed > 0) {
            cairo_set_source_rgb(cr, 0.80, 0.12, 0.12);
            // The cross sits at the height of the access box because only access failures are
            // counted here.
            const double x = right + 14, cy = y + kRowHeight * 0.38;
            cairo_set_line_width(cr, 2);
            cairo_move_to(cr, x - 5, cy - 5);
            cairo_line_to(cr, x + 5, cy + 5);
            cairo_move_to(cr, x - 5, cy + 5);
            cairo_line_to(cr, x + 5, cy - 5);
            cairo_stroke(cr);
            Text(cr, platform::FormatNarrow("%zu of %zu", failed, row.summary.access.samples), right + kFailWidth - 4,
                 cy, 11, false, true);
        }
    }
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1);
    // bottom is a whole number, so the half unit puts the line on a single pixel row of the PNG
    // instead of blurring it over two.
    cairo_move_to(cr, left, bottom + 0.5);
    cairo_line_to(cr, right, bottom + 0.5);
    cairo_stroke(cr);
    const std::string verdict = "Ranked by " + std::string(report.guarded ? "median" : "mean") + " access time" +
                                (report.reason.empty() ? "" : ": " + report.reason);
    Text(cr, verdict, kMargin, height - 12, 11);
}

}  // namespace

// Takes the times by value because it sorts them. With no times, any stays false and callers must
// not use the other figures.
BoxFigures BoxOf(std::vector<double> times) {
    BoxFigures b;
    if (times.empty()) return b;
    std::sort(times.begin(), times.end());
    b.any = true;
    b.q1 = engine::Quantile(times, 0.25);
    b.median = engine::Quantile(times, 0.5);
    b.q3 = engine::Quantile(times, 0.75);
    // With quartiles 12 and 16 the reach is 6: times from 6 to 22 set the whiskers, and 100
    // becomes an outlier. If the quartiles are equal the reach is 0 and every differing time is an
    // outlier.
    const double reach = 1.5 * (b.q3 - b.q1);
    // Each whisker starts at the opposite quartile, so the kept times can pull it outwards to
    // their smallest and largest value.
    b.low = b.q3;
    b.high = b.q1;
    for (const double t : times) {
        if (t < b.q1 - reach || t > b.q3 + reach) {
            b.outliers.push_back(t);
        } else {
            b.low = std::min(b.low, t);
            b.high = std::max(b.high, t);
        }
    }
    return b;
}

bool DrawRunPlot(const RunReport& report, const std::string& path) {
    // An empty report still gets the height of one row. Three rows give 44 + 138 + 46 + 14 = 242.
    const double height = kTop + kRowHeight * static_cast<double>(std::max<size_t>(report.rows.size(), 1)) +
                          kAxisHeight + 14;
    if (EndsWith(path, ".svg")) {
        std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_svg_surface_create(path.c_str(), kWidth, height));
        // cairo returns an error surface rather than null when creation fails, so the status has
        // to be asked for.
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
        {
            std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
            Draw(cr.get(), report, height);
        }
        // Finishing writes out what is still pending, so a failed write may show only in the
        // status read afterwards. The inner block has released the context by then.
        cairo_surface_finish(surface.get());
        return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS;
    }
    // Any other ending is refused before a surface or file is created.
    if (!EndsWith(path, ".png")) return false;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(kWidth), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        Draw(cr.get(), report, height);
    }
    return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace cli
