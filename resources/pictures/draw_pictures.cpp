// The program's pictures, drawn with Cairo. This file is their source: the build runs it
// to write one PNG per picture and a C++ file that embeds them in the program and adds
// them to its module's resources (resources/pictures/pictures.h).
//
//   draw_pictures <png folder> <generated .cpp>
//
// One look throughout: white pages under a green header, green accents, flat shapes with
// soft gradients, the link blue for row actions.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

struct Colour {
    double r, g, b, a = 1.0;
};
constexpr Colour Rgb(int r, int g, int b, double a = 1.0) { return {r / 255.0, g / 255.0, b / 255.0, a}; }

// The palette, matching the text colours of the dialogs.
constexpr Colour HeaderTop = Rgb(76, 184, 94);
constexpr Colour HeaderBottom = Rgb(50, 158, 74);
constexpr Colour HeaderLine = Rgb(40, 138, 62);
constexpr Colour Accent = Rgb(69, 186, 20);
constexpr Colour Success = Rgb(84, 170, 97);
constexpr Colour Link = Rgb(34, 148, 229);
constexpr Colour Measuring = Rgb(0, 160, 233);
constexpr Colour Hint = Rgb(238, 128, 28);
constexpr Colour Risk = Rgb(226, 62, 52);
constexpr Colour Rule = Rgb(222, 228, 224);
constexpr Colour BodyEdge = Rgb(196, 204, 198);
constexpr Colour White = Rgb(255, 255, 255);

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void Set(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

void VerticalGradient(cairo_t* cr, double y0, double y1, Colour top, Colour bottom) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -Pi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, Pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, Pi / 2, Pi);
    cairo_arc(cr, x + r, y + r, r, Pi, 3 * Pi / 2);
    cairo_close_path(cr);
}

// A triangle with rounded corners pointing up, inside the box (x, y, w, h).
void RoundedTriangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    const double pts[3][2] = {{x + w / 2, y}, {x + w, y + h}, {x, y + h}};
    cairo_new_sub_path(cr);
    for (int i = 0; i < 3; ++i) {
        const double* p = pts[i];
        const double* a = pts[(i + 2) % 3];
        const double* b = pts[(i + 1) % 3];
        // Points at distance r from the corner along both edges, joined by a curve.
        const double la = std::hypot(a[0] - p[0], a[1] - p[1]);
        const double lb = std::hypot(b[0] - p[0], b[1] - p[1]);
        const double ax = p[0] + (a[0] - p[0]) * r / la, ay = p[1] + (a[1] - p[1]) * r / la;
        const double bx = p[0] + (b[0] - p[0]) * r / lb, by = p[1] + (b[1] - p[1]) * r / lb;
        if (i == 0) cairo_move_to(cr, ax, ay); else cairo_line_to(cr, ax, ay);
        cairo_curve_to(cr, p[0], p[1], p[0], p[1], bx, by);
    }
    cairo_close_path(cr);
}

void Text(cairo_t* cr, const char* utf8, double x, double y, double pixels, bool bold, Colour c) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei");
    pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, utf8, -1);
    Set(cr, c);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
}

// --- Marks ------------------------------------------------------------------------

// A globe: outline, equator, two parallels and a meridian ellipse.
void Globe(cairo_t* cr, double cx, double cy, double r, double line, Colour c) {
    Set(cr, c);
    cairo_set_line_width(cr, line);
    cairo_arc(cr, cx, cy, r, 0, 2 * Pi);
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_arc(cr, cx, cy, r, 0, 2 * Pi);
    cairo_clip(cr);
    cairo_move_to(cr, cx - r, cy);
    cairo_line_to(cr, cx + r, cy);
    for (double k : {-0.52, 0.52}) {
        const double y = cy + k * r;
        const double half = std::sqrt(1 - k * k) * r;
        cairo_move_to(cr, cx - half, y);
        cairo_line_to(cr, cx + half, y);
    }
    cairo_stroke(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, 0.42, 1.0);
    cairo_arc(cr, 0, 0, r, 0, 2 * Pi);
    cairo_restore(cr);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The product mark: a globe with a lightning bolt in front of its lower right, on a
// rounded square (plate alpha 0: no square, the bolt cut out by a ring of clear).
void ProductMark(cairo_t* cr, double x, double y, double size, Colour plate, Colour ink) {
    const double r = size * 0.22;
    if (plate.a > 0) {
        RoundedRect(cr, x, y, size, size, r);
        VerticalGradient(cr, y, y + size, Mix(plate, White, 0.12), plate);
        cairo_fill(cr);
        // A light rim keeps the plate apart from a green title bar at small sizes.
        const double rim = size * 0.05;
        RoundedRect(cr, x + rim / 2, y + rim / 2, size - rim, size - rim, r - rim / 2);
        Set(cr, Rgb(255, 255, 255, 0.85));
        cairo_set_line_width(cr, rim);
        cairo_stroke(cr);
    }
    cairo_push_group(cr);
    Globe(cr, x + size * 0.44, y + size * 0.46, size * 0.30, size * 0.065, ink);
    // The bolt, with a clear outline so it stands apart from the globe.
    auto bolt = [&] {
        const double pts[][2] = {{0.70, 0.40}, {0.52, 0.66}, {0.64, 0.66}, {0.58, 0.88},
                                 {0.82, 0.58}, {0.69, 0.58}, {0.78, 0.40}};
        cairo_move_to(cr, x + size * pts[0][0], y + size * pts[0][1]);
        for (const auto& p : pts) cairo_line_to(cr, x + size * p[0], y + size * p[1]);
        cairo_close_path(cr);
    };
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_set_line_width(cr, size * 0.09);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    bolt();
    cairo_stroke(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    bolt();
    Set(cr, ink);
    cairo_fill(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void TickStroke(cairo_t* cr, double s, double width, Colour c) {
    Set(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, s * 0.28, s * 0.52);
    cairo_line_to(cr, s * 0.44, s * 0.68);
    cairo_line_to(cr, s * 0.73, s * 0.36);
    cairo_stroke(cr);
}

// An exclamation mark centred on cx, from top to bottom.
void Exclamation(cairo_t* cr, double cx, double top, double bottom, double width, Colour c) {
    Set(cr, c);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, width);
    const double dot = bottom - width * 0.5;
    cairo_move_to(cr, cx, top + width * 0.5);
    cairo_line_to(cr, cx, dot - width * 1.7);
    cairo_stroke(cr);
    cairo_arc(cr, cx, dot, width * 0.62, 0, 2 * Pi);
    cairo_fill(cr);
}

void Disc(cairo_t* cr, double s, Colour c) {
    cairo_arc(cr, s / 2, s / 2, s / 2 - 0.5, 0, 2 * Pi);
    VerticalGradient(cr, 0, s, Mix(c, White, 0.18), c);
    cairo_fill(cr);
}

// --- The pictures ----------------------------------------------------------------------

struct Picture {
    const char* type;
    int id;
    int width, height;
    std::function<void(cairo_t*)> draw;
};

// A window background: a strip 2 pixels wide that the skin stretches across the window.
// The header band takes the top rows; a line closes it; the page is white with an edge
// row at the bottom.
void Background(cairo_t* cr, int height, int header) {
    VerticalGradient(cr, 0, header, HeaderTop, HeaderBottom);
    cairo_rectangle(cr, 0, 0, 2, header);
    cairo_fill(cr);
    Set(cr, HeaderLine);
    cairo_rectangle(cr, 0, header, 2, 1);
    cairo_fill(cr);
    Set(cr, White);
    cairo_rectangle(cr, 0, header + 1, 2, height - header - 2);
    cairo_fill(cr);
    Set(cr, BodyEdge);
    cairo_rectangle(cr, 0, height - 1, 2, 1);
    cairo_fill(cr);
}

// Four button frames side by side: normal, hover, pressed, disabled.
void ButtonFrames(cairo_t* cr, int w, int h) {
    struct Look {
        Colour top, bottom, border;
        double shine;
    };
    const Look looks[4] = {
        {Rgb(96, 198, 58), Rgb(66, 172, 28), Rgb(52, 148, 20), 0.30},
        {Rgb(116, 212, 78), Rgb(82, 190, 42), Rgb(60, 160, 28), 0.35},
        {Rgb(54, 146, 20), Rgb(68, 164, 32), Rgb(42, 126, 14), 0.0},
        {Rgb(212, 216, 212), Rgb(194, 198, 194), Rgb(178, 182, 178), 0.25},
    };
    for (int i = 0; i < 4; ++i) {
        const Look& look = looks[i];
        const double x = i * w;
        RoundedRect(cr, x + 0.5, 0.5, w - 1, h - 1, 4);
        VerticalGradient(cr, 0, h, look.top, look.bottom);
        cairo_fill_preserve(cr);
        Set(cr, look.border);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (look.shine > 0) {
            Set(cr, Rgb(255, 255, 255, look.shine));
            cairo_rectangle(cr, x + 4, 1.5, w - 8, 1);
            cairo_fill(cr);
        }
    }
}

// Four caption-button frames of 31 by 31 with the glyph drawn by `glyph`.
void CaptionButtonFrames(cairo_t* cr, bool close, const std::function<void(cairo_t*, double)>& glyph) {
    const Colour backs[4] = {
        Rgb(0, 0, 0, 0),
        close ? Rgb(232, 76, 64) : Rgb(255, 255, 255, 0.20),
        close ? Rgb(198, 52, 42) : Rgb(0, 0, 0, 0.14),
        Rgb(0, 0, 0, 0),
    };
    for (int i = 0; i < 4; ++i) {
        cairo_save(cr);
        cairo_translate(cr, 31 * i, 0);
        Set(cr, backs[i]);
        cairo_rectangle(cr, 0, 0, 31, 31);
        cairo_fill(cr);
        glyph(cr, i == 3 ? 0.45 : 1.0);
        cairo_restore(cr);
    }
}

void Spinner(cairo_t* cr) {
    for (int frame = 0; frame < 12; ++frame) {
        for (int dot = 0; dot < 12; ++dot) {
            // The leading dot is solid, the ones behind it fade out.
            const int age = (frame - dot + 12) % 12;
            const double angle = dot * 2 * Pi / 12 - Pi / 2;
            const double cx = frame * 28 + 14 + 9.5 * std::cos(angle);
            const double cy = 14 + 9.5 * std::sin(angle);
            Colour c = Accent;
            c.a = 1.0 - age * 0.075;
            Set(cr, c);
            cairo_arc(cr, cx, cy, 2.4 - age * 0.09, 0, 2 * Pi);
            cairo_fill(cr);
        }
    }
}

void Header(cairo_t* cr) {
    // A white plate with the mark in header green, then the product name.
    RoundedRect(cr, 0.5, 8.5, 55, 55, 12);
    Set(cr, White);
    cairo_fill(cr);
    ProductMark(cr, 0, 8, 56, Rgb(0, 0, 0, 0), HeaderBottom);
    Text(cr, "Vok DNS优选", 70, 12, 26, true, White);
    Text(cr, "为您优选更快、更稳定的DNS服务器", 71, 46, 13, false, Rgb(255, 255, 255, 0.88));
}

// The start page illustration: a globe above a row of servers and a speed dial, joined
// by the lines of the network.
void Intro(cairo_t* cr) {
    const Colour pale = Rgb(232, 246, 234);
    const Colour mid = Rgb(150, 206, 156);
    cairo_arc(cr, 150, 104, 98, 0, 2 * Pi);
    Set(cr, pale);
    cairo_fill(cr);

    // Network lines from the globe to the servers and the dial.
    Set(cr, mid);
    cairo_set_line_width(cr, 2);
    const double dash[] = {5, 4};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, 128, 112);
    cairo_curve_to(cr, 100, 130, 80, 140, 72, 150);
    cairo_move_to(cr, 172, 112);
    cairo_curve_to(cr, 200, 130, 220, 140, 228, 152);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);

    // Globe.
    cairo_arc(cr, 150, 74, 44, 0, 2 * Pi);
    Set(cr, White);
    cairo_fill(cr);
    Globe(cr, 150, 74, 40, 3.5, Accent);
    // Measuring dots orbiting the globe.
    for (int i = 0; i < 3; ++i) {
        const double a = -0.30 * Pi + i * 0.16 * Pi;
        cairo_arc(cr, 150 + 56 * std::cos(a), 74 + 56 * std::sin(a), 4.5 - i, 0, 2 * Pi);
        Set(cr, Rgb(0, 160, 233, 1.0 - i * 0.3));
        cairo_fill(cr);
    }

    // Server stack at the lower left.
    for (int i = 0; i < 3; ++i) {
        const double y = 150 + i * 19;
        RoundedRect(cr, 30, y, 84, 15, 3);
        VerticalGradient(cr, y, y + 15, Rgb(255, 255, 255), Rgb(236, 242, 238));
        cairo_fill_preserve(cr);
        Set(cr, Rgb(170, 200, 176));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        Set(cr, i == 1 ? Measuring : Accent);
        cairo_arc(cr, 41, y + 7.5, 2.6, 0, 2 * Pi);
        cairo_fill(cr);
        Set(cr, Rgb(196, 214, 200));
        for (int k = 0; k < 4; ++k) {
            cairo_rectangle(cr, 70 + k * 9, y + 5, 5, 5);
        }
        cairo_fill(cr);
    }

    // Speed dial at the lower right.
    const double dx = 230, dy = 196, dr = 40;
    cairo_arc(cr, dx, dy, dr + 5, Pi, 2 * Pi);
    cairo_close_path(cr);
    Set(cr, White);
    cairo_fill(cr);
    cairo_set_line_width(cr, 7);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    const Colour arcs[3] = {Rgb(238, 128, 28), Rgb(246, 200, 40), Accent};
    for (int i = 0; i < 3; ++i) {
        Set(cr, arcs[i]);
        cairo_arc(cr, dx, dy, dr - 4, Pi + i * Pi / 3 + 0.04, Pi + (i + 1) * Pi / 3 - 0.04);
        cairo_stroke(cr);
    }
    // The needle points into the green.
    const double needle = Pi + Pi * 0.80;
    Set(cr, Rgb(70, 80, 72));
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, dx, dy);
    cairo_line_to(cr, dx + (dr - 12) * std::cos(needle), dy + (dr - 12) * std::sin(needle));
    cairo_stroke(cr);
    cairo_arc(cr, dx, dy, 4.5, 0, 2 * Pi);
    cairo_fill(cr);

    // Ground shadow.
    cairo_save(cr);
    cairo_translate(cr, 150, 208);
    cairo_scale(cr, 1.0, 0.08);
    cairo_arc(cr, 0, 0, 130, 0, 2 * Pi);
    cairo_restore(cr);
    Set(cr, Rgb(0, 60, 20, 0.06));
    cairo_fill(cr);
}

// The box behind a recommended address: four fields for the numbers, three dots between.
void AddressBox(cairo_t* cr) {
    RoundedRect(cr, 0.5, 0.5, 235, 33, 4);
    VerticalGradient(cr, 0, 34, Rgb(250, 253, 249), Rgb(241, 249, 239));
    cairo_fill_preserve(cr);
    Set(cr, Rgb(186, 222, 178));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    Set(cr, Rgb(69, 186, 20, 0.75));
    for (double x : {65.0, 121.0, 177.0}) {
        cairo_arc(cr, x, 23, 1.9, 0, 2 * Pi);
        cairo_fill(cr);
    }
}

// The restore area draws its 20 x 20 link icons at the top of the links' 15-pixel line:
// the glyphs sit high in the picture so that they line up with the link texts.
void RestoreIcon(cairo_t* cr) {
    cairo_translate(cr, 0, -3);
    // A counter-clockwise arrow around the centre.
    Set(cr, Link);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(cr, 10, 10.5, 6.5, -0.95 * Pi, 0.65 * Pi);
    cairo_stroke(cr);
    const double hx = 10 + 6.5 * std::cos(-0.95 * Pi), hy = 10.5 + 6.5 * std::sin(-0.95 * Pi);
    cairo_move_to(cr, hx - 1.6, hy - 4.6);
    cairo_line_to(cr, hx + 0.3, hy + 0.6);
    cairo_line_to(cr, hx + 5.0, hy - 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void DeleteIcon(cairo_t* cr) {
    cairo_translate(cr, 0, -2);
    Set(cr, Link);
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Lid and handle.
    cairo_move_to(cr, 3.5, 5.5);
    cairo_line_to(cr, 16.5, 5.5);
    cairo_move_to(cr, 7.5, 5.5);
    cairo_line_to(cr, 8.2, 3);
    cairo_line_to(cr, 11.8, 3);
    cairo_line_to(cr, 12.5, 5.5);
    cairo_stroke(cr);
    // Can with two grooves.
    cairo_move_to(cr, 5, 7.5);
    cairo_line_to(cr, 6, 17);
    cairo_line_to(cr, 14, 17);
    cairo_line_to(cr, 15, 7.5);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.4);
    cairo_move_to(cr, 8.6, 9);
    cairo_line_to(cr, 8.9, 14.5);
    cairo_move_to(cr, 11.4, 9);
    cairo_line_to(cr, 11.1, 14.5);
    cairo_stroke(cr);
}

std::vector<Picture> Pictures() {
    return {
        {"ICON", 101, 64, 64, [](cairo_t* cr) { ProductMark(cr, 0, 0, 64, Rgb(30, 122, 54), White); }},
        {"PNG", 106, 46, 46, [](cairo_t* cr) { Disc(cr, 46, Success); TickStroke(cr, 46, 4.5, White); }},
        {"PNG", 109, 46, 46, [](cairo_t* cr) {
             Disc(cr, 46, Link);
             Set(cr, White);
             cairo_arc(cr, 23, 13.5, 3, 0, 2 * Pi);
             cairo_fill(cr);
             RoundedRect(cr, 20.25, 19.5, 5.5, 16, 2.2);
             cairo_fill(cr);
         }},
        {"PNG", 110, 46, 46, [](cairo_t* cr) {
             RoundedTriangle(cr, 1.5, 3, 43, 39, 6);
             VerticalGradient(cr, 3, 42, Mix(Hint, White, 0.2), Hint);
             cairo_fill(cr);
             Exclamation(cr, 23, 15, 36.5, 4.4, White);
         }},
        {"PNG", 112, 16, 16, [](cairo_t* cr) { Disc(cr, 16, Accent); TickStroke(cr, 16, 1.9, White); }},
        {"PNG", 114, 16, 16, [](cairo_t* cr) {
             RoundedTriangle(cr, 0.5, 1, 15, 14, 2.2);
             Set(cr, Hint);
             cairo_fill(cr);
             Exclamation(cr, 8, 5.2, 13.4, 1.8, White);
         }},
        {"PNG", 115, 18, 18, [](cairo_t* cr) { Disc(cr, 18, Risk); Exclamation(cr, 9, 4, 14.2, 2.1, White); }},
        {"PNG", 116, 97 * 4, 32, [](cairo_t* cr) { ButtonFrames(cr, 97, 32); }},
        {"PNG", 117, 31 * 4, 31, [](cairo_t* cr) {
             CaptionButtonFrames(cr, false, [](cairo_t* c, double alpha) {
                 Set(c, Rgb(255, 255, 255, alpha));
                 cairo_rectangle(c, 10, 15, 11, 2);
                 cairo_fill(c);
             });
         }},
        {"PNG", 118, 31 * 4, 31, [](cairo_t* cr) {
             CaptionButtonFrames(cr, true, [](cairo_t* c, double alpha) {
                 Set(c, Rgb(255, 255, 255, alpha));
                 cairo_set_line_width(c, 1.8);
                 cairo_set_line_cap(c, CAIRO_LINE_CAP_ROUND);
                 cairo_move_to(c, 10.5, 10.5);
                 cairo_line_to(c, 20.5, 20.5);
                 cairo_move_to(c, 20.5, 10.5);
                 cairo_line_to(c, 10.5, 20.5);
                 cairo_stroke(c);
             });
         }},
        {"PNG", 119, 28 * 12, 28, Spinner},
        {"PNG", 120, 1, 1, [](cairo_t* cr) { Set(cr, Rule); cairo_paint(cr); }},
        {"PNG", 121, 2, 445, [](cairo_t* cr) { Background(cr, 445, 110); }},
        {"PNG", 122, 300, 72, Header},
        {"PNG", 123, 300, 215, Intro},
        {"PNG", 124, 4, 31, [](cairo_t* cr) {
             RoundedRect(cr, 0, 0, 4, 31, 2);
             VerticalGradient(cr, 0, 31, Mix(Measuring, White, 0.15), Measuring);
             cairo_fill(cr);
         }},
        {"PNG", 125, 236, 34, AddressBox},
        {"PNG", 126, 2, 315, [](cairo_t* cr) { Background(cr, 315, 31); }},
        {"PNG", 127, 20, 20, RestoreIcon},
        {"PNG", 128, 20, 20, DeleteIcon},
        {"PNG", 129, 2, 392, [](cairo_t* cr) { Background(cr, 392, 31); }},
    };
}

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <png folder> <generated .cpp>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::string code =
        "// Generated by resources/pictures/draw_pictures.cpp; do not edit.\n"
        "#include \"resources/pictures/pictures.h\"\n\n"
        "#include \"platform/gui/skin_hook.h\"\n\nnamespace {\n";
    std::string directory;
    for (const Picture& picture : Pictures()) {
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height),
                           cairo_surface_destroy);
        ContextPtr cr(cairo_create(surface.get()), cairo_destroy);
        picture.draw(cr.get());
        cairo_surface_flush(surface.get());
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "picture %d: %s\n", picture.id, cairo_status_to_string(cairo_status(cr.get())));
            return 1;
        }
        std::vector<unsigned char> png;
        if (cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &png) != CAIRO_STATUS_SUCCESS) return 1;
        const std::string name = std::string(picture.type) + "_" + std::to_string(picture.id);
        std::ofstream(folder + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

        code += "const unsigned char " + name + "[] = {";
        for (size_t i = 0; i < png.size(); ++i) {
            code += (i % 20 == 0 ? "\n    " : " ") + std::to_string(png[i]) + ",";
        }
        code += "\n};\n";
        directory += "    module->AddResource(L\"" + std::string(picture.type) + "\", " + std::to_string(picture.id) +
                     ", {" + name + ", sizeof " + name + "});\n";
    }
    code += "\n}  // namespace\n\nnamespace resources {\n\nvoid RegisterPictures(platform::gui::HINSTANCE module) {\n"
            "    if (!module) return;\n" +
            directory + "}\n\n}  // namespace resources\n";
    std::ofstream out(argv[2]);
    out << code;
    return out ? 0 : 1;
}
