// A panel's rows: the door, the places, the chair, the barber, the error
// lines and the counts.
#include <algorithm>

#include "svg_element.hpp"
#include "svg_parts.hpp"

namespace picture {
namespace {

// What one row of a panel has drawn so far.
struct Row {
    long drawn = 0;
    double right = -1e9; // the rightmost edge drawn
};

// Whether a mark from x0 to x1 on a row is drawn (see EXACT).
bool room(Panel &p, Row &r, double x0, double x1)
{
    x1 = std::max(x1, x0 + 1);
    if (r.drawn >= EXACT && x1 <= r.right + 0.5) {
        p.left_out++;
        return false;
    }
    r.drawn++;
    r.right = std::max(r.right, x1);
    return true;
}

// A bar, and its client's number at `base` below its top where it fits.
void rect(Panel &p, const char *cls, double x0, double x1, double y, double h, int label, double base)
{
    double w = std::max(1.0, x1 - x0);
    Element(p.out, "rect").attr("class", cls).attr("x", x0).attr("y", y).attr("width", w).attr("height", h).end();
    std::string t = std::to_string(label);
    if (label > 0 && w >= text_width(t) + 4)
        Element(p.out, "text").attr("class", "num").attr("x", x0 + w / 2).attr("y", y + base).text(t);
    p.out += "\n";
}

// A row's band across the plot, and its name.
void name(Panel &p, const std::string &text, double y, double h)
{
    Element(p.out, "rect").attr("class", "band").attr("x", LEFT_MARGIN).attr("y", y).attr("width", PLOT)
        .attr("height", h).end();
    Element(p.out, "text").attr("class", "name").attr("x", LEFT_MARGIN - 6).attr("y", y + h / 2 + 4).text(text);
    p.out += "\n";
}

// A tick in a row of single events (the door, the error lines).
void tick(Panel &p, const char *cls, double px, double y)
{
    Element(p.out, "path").attr("class", cls).attr("d", path_line(px, y + 2, "v", DOOR_ROW - 4)).end();
}

// Past the exact lines: each run of stretches where `on` holds as one
// bar, or with `ticks` a tick at each such stretch, one a pixel at most.
template <class F> void stretches(Panel &p, const char *cls, double y, double h, F on, bool ticks = false)
{
    const Model &m = p.m;
    if (!m.folded())
        return;
    const SvgLog &log = *m.log;
    double from = -1, to = -1, last_tick = -1e9;
    auto bar = [&] {
        if (from >= 0)
            rect(p, cls, from, to, y, h, 0, 0);
        from = -1;
    };
    for (size_t i = 0; i < log.stretches.size(); i++) {
        long first = m.exact + (long)i * log.width, last = std::min(m.n - 1, first + log.width - 1);
        if (!p.shows(first, last))
            continue;
        bool is = on(log.stretches[i]);
        if (ticks) {
            if (is && p.at(first) >= last_tick + 1) {
                last_tick = p.at(first);
                tick(p, cls, last_tick, y);
                p.out += "\n";
            }
        } else if (!is) {
            bar();
        } else {
            from = from < 0 ? p.at(first) : from;
            to = p.at(last);
        }
    }
    bar();
}

} // namespace

// Each client turned away, its number beside its mark where it covers no other.
void draw_door(Panel &p, double y)
{
    const Model &m = p.m;
    name(p, "turned away", y, DOOR_ROW);
    Row row;
    for (size_t i = 0; i < m.away.size(); i++) {
        long e = m.away[i].first;
        if (!p.shows(e, e) || !room(p, row, p.at(e) - 1, p.at(e) + 1))
            continue;
        double px = p.at(e);
        tick(p, "away", px, y);
        std::string t = std::to_string(m.away[i].second);
        double right = px + 2 + text_width(t);
        double next = i + 1 < m.away.size() && p.shows(m.away[i + 1].first, m.away[i + 1].first)
                          ? p.at(m.away[i + 1].first)
                          : LEFT_MARGIN + PLOT;
        if (right + 2 <= next)
            Element(p.out, "text").attr("x", px + 2).attr("y", y + DOOR_ROW - 4).text(t);
        p.out += "\n";
    }
    stretches(p, "away", y, 0, [](const SvgStretch &s) { return s.away > 0; }, true);
}

// Each visit on its place, the time in the chair as a strip along its
// bottom, under the number.
void draw_places(Panel &p, double top_of_places)
{
    const Model &m = p.m;
    for (int r = 0; r < m.rows; r++)
        name(p, "place " + std::to_string(r + 1), top_of_places + r * ROW, ROW - 2);
    std::vector<Row> waits((size_t)m.rows), seats((size_t)m.rows);
    for (const Stay &k : m.stays) {
        if (k.in < 0 || k.row < 0 || !p.shows(k.in, k.end) ||
            !room(p, waits[(size_t)k.row], p.at(k.in), p.at(k.end)))
            continue;
        double ry = top_of_places + k.row * ROW;
        bool served = k.left >= 0;
        rect(p, served ? "wait" : "wait-broken", p.at(k.in), p.at(k.end), ry, ROW - 2, k.client, 12);
        if (k.chair >= 0 && served && room(p, seats[(size_t)k.row], p.at(k.chair), p.at(k.end)))
            rect(p, "seat", p.at(k.chair), p.at(k.end), ry + ROW - 8, 6, 0, 0);
    }
    for (int r = 0; r < m.rows; r++)
        stretches(p, "wait", top_of_places + r * ROW, ROW - 2, [r](const SvgStretch &s) { return s.most_inside > r; });
}

void draw_chair(Panel &p, double y)
{
    name(p, "chair", y, CHAIR_ROW);
    Row row;
    for (const Stay &k : p.m.stays) {
        if (k.chair < 0 || !p.shows(k.chair, k.end) || !room(p, row, p.at(k.chair), p.at(k.end)))
            continue;
        rect(p, k.left >= 0 ? "cut" : "cut-broken", p.at(k.chair), p.at(k.end), y, CHAIR_ROW, k.client,
             CHAIR_ROW / 2 + 3.5);
    }
    stretches(p, "cut", y, CHAIR_ROW, [](const SvgStretch &s) { return s.seated; });
}

void draw_barber(Panel &p, double y)
{
    name(p, "barber", y, BARBER_ROW);
    Element(p.out, "path").attr("class", "nap").attr("d", path_line(LEFT_MARGIN, y + BARBER_ROW / 2, "h", PLOT)).end();
    p.out += "\n";
    Row row;
    for (const auto &c : p.m.cutting)
        if (p.shows(c.first, c.second) && room(p, row, p.at(c.first), p.at(c.second)))
            rect(p, "cutting", p.at(c.first), p.at(c.second), y, BARBER_ROW, 0, 0);
    stretches(p, "cutting", y, BARBER_ROW, [](const SvgStretch &s) { return s.cutting; });
}

void draw_error_lines(Panel &p, double y)
{
    name(p, "error lines", y, DOOR_ROW);
    Row row;
    for (long e : p.m.errors)
        if (p.shows(e, e) && room(p, row, p.at(e) - 1, p.at(e) + 1)) {
            tick(p, "error", p.at(e), y);
            p.out += "\n";
        }
    stretches(p, "error", y, 0, [](const SvgStretch &s) { return s.errors > 0; }, true);
}

// The served and turned-away counts, one point per pixel column, each
// from where it stood at the panel's start.
void draw_counts(Panel &p, double y)
{
    const Model &m = p.m;
    long a = p.a, b = p.b;
    name(p, "served, away", y, COUNTS_ROW);
    int s0 = a > 0 ? m.served_by(a - 1) : 0, t0 = a > 0 ? m.away_by(a - 1) : 0;
    int s1 = m.served_by(b - 1), t1 = m.away_by(b - 1);
    int top_count = std::max(1, std::max(s1 - s0, t1 - t0));
    double base = y + COUNTS_ROW - 3, scale = (COUNTS_ROW - 10) / top_count;
    std::string served = "", away = "";
    long e = a;
    for (int col = 0; col <= (int)PLOT; col++) {
        double px = LEFT_MARGIN + col;
        while (e + 1 < b && p.at(e + 1) <= px)
            e++;
        bool before = p.at(a) > px; // nothing yet in this panel
        int s = before ? s0 : m.served_by(e);
        int t = before ? t0 : m.away_by(e);
        served += num(px) + "," + num(base - (s - s0) * scale) + " ";
        away += num(px) + "," + num(base - (t - t0) * scale) + " ";
    }
    Element(p.out, "polyline").attr("class", "n-served").attr("points", served).end();
    p.out += "\n";
    Element(p.out, "polyline").attr("class", "n-away").attr("points", away).end();
    p.out += "\n";
    auto range = [](int from, int to) {
        return (from ? std::to_string(from) + " to " : "") + std::to_string(to);
    };
    Element(p.out, "text")
        .attr("x", LEFT_MARGIN + 4)
        .attr("y", y + 11)
        .text("served " + range(s0, s1) + ", turned away " + range(t0, t1) +
              (s0 || t0 ? " (the rise in this stretch, 0 to " : " (scale 0 to ") + std::to_string(top_count) + ")");
    p.out += "\n";
}

} // namespace picture
