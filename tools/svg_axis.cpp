// A panel's axis: its span, its ticks and grid, and what it counts in.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "live.hpp"
#include "svg_element.hpp"
#include "svg_parts.hpp"

namespace picture {
namespace {

// A step of 1, 2 or 5 times a power of ten giving at most about `most` ticks.
double tick_step(double span, int most)
{
    // Starts from the largest power of ten not above span / most, then takes the first factor that
    // fits. A span of 60 with most at 12 starts at 1 and settles on 5; a span of 100 fits none of
    // the three, so the step is 10. The span must be above zero, which set_span's margins ensure.
    double step = std::pow(10, std::floor(std::log10(span / most)));
    const double factors[] = {1, 2, 5};
    const double *f = std::find_if(std::begin(factors), std::end(factors),
                                   [&](double k) { return span / (step * k) <= most; });
    return step * (f == std::end(factors) ? 10 : *f);
}

std::string tick_label(double t, double step)
{
    char b[32];
    // Repeated adding in draw_axis lets t drift, so it is brought back to a whole number of steps:
    // -2.8e-17 with step 0.1 reads 0.
    snprintf(b, sizeof b, "%g", std::round(t / step) * step + 0.0);
    if (strcmp(b, "-0") == 0)
        return "0";
    return b;
}

std::string axis_words(const Model &m)
{
    if (m.timed && m.speed > 0)
        return m.speed == 1 ? "seconds since the first line, " + speed_words(1)
                            : "seconds of the shop since the first line (this run went " + speed_words(m.speed) + ")";
    if (m.timed)
        return "seconds since the first line (the run's speed is not known)";
    if (m.bunched)
        return "line of the log (the lines came within a second: too close for a time axis)";
    return "line of the log (the times of the lines are not known)";
}

} // namespace

void set_span(Panel &p)
{
    const Model &m = p.m;
    if (m.timed) {
        p.lo = m.pos(p.a);
        p.hi = m.pos(p.b - 1);
        // The floor of 0.01 leaves the axis some width when the panel's first and last lines came
        // at one moment.
        double pad = std::max(p.hi - p.lo, 0.01) * 0.01;
        p.lo -= pad;
        p.hi += pad;
    } else {
        p.lo = m.pos(p.a) - 0.5;
        p.hi = m.pos(p.b - 1) + 0.5;
    }
}

std::string draw_axis(Panel &p, double y, double grid_top)
{
    const Model &m = p.m;
    std::string grid;
    // Lines are counted from 1, each drawn in the middle of its slot.
    double shift = m.timed ? 0 : 0.5;
    double step = tick_step(p.hi - p.lo, 12);
    // Keeps ticks off the gaps between lines: a span of 5 would get a step of 0.5.
    if (!m.timed)
        step = std::max(1.0, step);
    // Begins at the first whole step inside the span; 1e-9 saves a tick at the right end that
    // drift pushed just past it.
    for (double t = std::ceil((p.lo + shift) / step) * step; t <= p.hi + shift + 1e-9; t += step) {
        if (!m.timed && t < 1)
            continue;
        double px = p.x(t - shift);
        Element(grid, "path").attr("class", "grid").attr("d", path_line(px, grid_top, "V", y + 2)).end();
        grid += "\n";
        Element(p.out, "text").attr("class", "tick").attr("x", px).attr("y", y + 13).text(tick_label(t, step));
        p.out += "\n";
    }
    Element(p.out, "text").attr("class", "tick").attr("x", LEFT_MARGIN + PLOT / 2).attr("y", y + 27)
        .text(axis_words(m));
    p.out += "\n";
    return grid;
}

} // namespace picture
