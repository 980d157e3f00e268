#include "svg.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>

#include "live.hpp"

namespace {

const double WIDTH = 1200;
const double LEFT_MARGIN = 92;  // the row names
const double PLOT = WIDTH - LEFT_MARGIN - 16;
const long DETAIL = 100;        // lines in a detail panel: about the first minute of a real run
const long ONE_PANEL = 200;     // a log this short is shown whole, in detail
const double MIN_SPAN = 1;      // seconds the lines must span for a time axis
const int LABEL_ROWS = 6;       // rows for the numbers of violations close together
const int MOST_ROWS = PLACES + 3; // places drawn at the most: past them a log breaks the rule anyway
// Marks a row draws one by one; past them, one that would widen what the
// row shows by less than half a pixel is left out. A real run stays under
// it; a hostile log of any length makes a picture of bounded size.
const long EXACT = 1200;
// Lines of a log kept exactly: past them, stretches of lines folded to the
// picture's resolution, at most MOST_STRETCHES of them. The last RING lines
// are kept for the stretch around the first fault.
const long EXACT_LINES = 1L << 15;
const size_t MOST_STRETCHES = 2048;
const long RING = 4096;

const double ROW = 22;          // a place
const double CHAIR_ROW = 20;
const double DOOR_ROW = 16;
const double BARBER_ROW = 12;
const double COUNTS_ROW = 56;

const char STYLE[] =
    "text{font-family:sans-serif;font-size:11px;fill:#222}"
    ".title{font-size:16px;font-weight:bold}.kept{fill:#176c2a}.kept-late{fill:#6a3d9a}.ended-early{fill:#8c5a00}"
    ".broken{fill:#b3001b}"
    ".head{font-size:13px;font-weight:bold}.name{text-anchor:end;fill:#555}"
    ".num{font-size:10px;text-anchor:middle}.cut+.num{fill:#fff}.tick{text-anchor:middle;fill:#555}"
    ".band{fill:#f3f3f3}.zoom{fill:none;stroke:#555;stroke-width:1;stroke-dasharray:3,2}.grid{stroke:#ddd;stroke-width:1}"
    // Waiting, in the chair and haircut: light, middle and dark, so that
    // they stay apart in grey print too.
    ".wait{fill:#c6dbef;stroke:#fff;stroke-width:0.5}.seat{fill:#4a8fc4}"
    ".cut{fill:#08306b;stroke:#fff;stroke-width:0.5}"
    ".cut-broken,.wait-broken{fill:#fdd0a2;stroke:#d94801;stroke-dasharray:2,1}"
    ".cutting{fill:#41ab5d}.nap{stroke:#bbb;stroke-width:2}"
    ".away{stroke:#cb181d;stroke-width:1.5}.error{stroke:#ff7f00;stroke-width:2}"
    ".n-served{fill:none;stroke:#08306b;stroke-width:1.5}"
    ".n-away{fill:none;stroke:#cb181d;stroke-width:1.5}"
    ".violation line{stroke:#b3001b;stroke-width:2}.violation-number{fill:#b3001b;font-weight:bold;paint-order:stroke;stroke:#fff;stroke-width:3px}"
    ".late line{stroke:#6a3d9a;stroke-width:2;stroke-dasharray:4,2}.late-number{fill:#6a3d9a;font-weight:bold;paint-order:stroke;stroke:#fff;stroke-width:3px}"
    ".note{fill:#6a3d9a}";

std::string esc(const std::string &s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default:
            // XML 1.0 allows no other control characters.
            if ((unsigned char)c >= 0x20 || c == '\t' || c == '\n')
                r += c;
        }
    }
    return r;
}

// One decimal, as short as it goes: coordinates are most of the file. The
// decimal is rounded as printf's "%.1f" rounds it (the exact value, half to
// even), without its cost.
std::string num(double d)
{
    if (!(std::fabs(d) < 1e15)) {
        char b[32];
        snprintf(b, sizeof b, "%.1f", d);
        return b;
    }
    double q = std::floor(d * 10);
    if (std::fma(d, 10, -q) < 0) // d * 10 rounded up to q
        q -= 1;
    double half = std::fma(d, 10, -(q + 0.5));
    if (half > 0 || (half == 0 && std::fmod(q, 2) != 0))
        q += 1;
    long tenths = (long)q;
    char b[32], *e = b + sizeof b, *p = e;
    unsigned long u = tenths < 0 ? (unsigned long)-tenths : (unsigned long)tenths;
    if (u % 10) {
        *--p = (char)('0' + u % 10);
        *--p = '.';
    }
    u /= 10;
    do
        *--p = (char)('0' + u % 10);
    while (u /= 10);
    if (tenths < 0)
        *--p = '-';
    return std::string(p, (size_t)(e - p));
}

std::string seconds(double d)
{
    char b[32];
    snprintf(b, sizeof b, d < 10 ? "%.2f s" : "%.1f s", d);
    return b;
}

// One visit as the picture draws it, from the replay's account, in event
// indexes (the log's lines, one for one); -1: no such line.
struct Stay {
    int client = 0;
    long in = -1, chair = -1, left = -1;
    long end = -1;     // where it is drawn to: its leaving, or where an unfinished one is taken as gone
    long barber = -1;  // its barber line
    bool late = false; // that line came after its goodbye
    int row = -1;      // its place; -1: past MOST_ROWS, not drawn
};

struct Model {
    long n = 0;                        // events: the log's lines
    long exact = 0;                    // the first of them, kept exactly
    const SvgLog *log = nullptr;
    // The stretch around the first fault: its lines kept exactly, from `zoom_from`.
    const std::vector<SvgLine> *zoom = nullptr;
    long zoom_from = 0;
    double scale = 1;
    bool timed = false;
    bool bunched = false; // times known, but too close together for an axis
    std::vector<Stay> stays; // in the order the visits began
    std::vector<std::pair<long, int>> away; // event, client
    std::vector<long> errors;
    std::vector<std::pair<long, long>> cutting; // each haircut the barber began on time, from and to
    std::vector<long> lefts;                     // each goodbye of a stay drawn, in order
    std::vector<long> violation_at;              // event of each listed violation; -1: none
    std::vector<long> late_at;                   // event of each listed late barber line
    int rows = PLACES;
    long unplaced = 0; // visits past MOST_ROWS
    double speed = 0;  // the run's against the shop's own; 0: not known

    bool zoomed(long e) const { return zoom && e >= zoom_from && e < zoom_from + (long)zoom->size(); }
    // The stretch an event past the exact lines is folded into, and its lines.
    const SvgStretch &stretch(long e, long &first, long &last) const
    {
        size_t i = (size_t)((e - exact) / log->width);
        first = exact + (long)i * log->width;
        last = std::min(n - 1, first + log->width - 1);
        return log->stretches[i];
    }
    double time(long e) const
    {
        if (zoomed(e))
            return (*zoom)[(size_t)(e - zoom_from)].time;
        if (e < exact)
            return log->times[(size_t)e];
        long first, last;
        const SvgStretch &s = stretch(e, first, last);
        return s.first_time + (s.last_time - s.first_time) * (double)(e - first) / (double)std::max(1L, last - first);
    }
    // Where an event stands on the axis.
    double pos(long e) const { return timed ? (time(e) - log->times[0]) * scale : (double)e + 0.5; }
    // The counts after an event.
    int served_by(long e) const
    {
        if (zoomed(e))
            return (*zoom)[(size_t)(e - zoom_from)].served;
        if (e >= exact)
            return log->stretches[(size_t)((e - exact) / log->width)].served;
        return (int)(std::upper_bound(lefts.begin(), lefts.end(), e) - lefts.begin());
    }
    int away_by(long e) const
    {
        if (zoomed(e))
            return (*zoom)[(size_t)(e - zoom_from)].away_so_far;
        if (e >= exact)
            return log->stretches[(size_t)((e - exact) / log->width)].away_so_far;
        return (int)(std::upper_bound(away.begin(), away.end(), std::make_pair(e, std::numeric_limits<int>::max())) - away.begin());
    }
    bool folded() const { return !zoom && n > exact; }
};

// The event of each of a verdict's lines (from 1; 0: none); -1 where none.
std::vector<long> events_at(long n, const std::vector<long> &lines)
{
    std::vector<long> at(lines.size());
    std::transform(lines.begin(), lines.end(), at.begin(), [n](long line) { return line > 0 && line <= n ? line - 1 : -1; });
    return at;
}

// Where each event stands on the axis: seconds where every time is known
// and they span a second at least (the shop's seconds where the speed is
// known), otherwise lines of the log.
void place_events(Model &m, const SvgLog &log, double speed)
{
    m.speed = speed;
    m.n = log.lines;
    m.exact = std::min(m.n, EXACT_LINES);
    m.log = &log;
    m.timed = m.n > 0 && log.timed;
    // A saved log piped in comes all at once: its times say nothing.
    if (m.timed && log.last_time - log.times[0] < MIN_SPAN) {
        m.timed = false;
        m.bunched = true;
    }
    m.scale = speed > 0 ? speed : 1;
}

long end_of(const Visit &v, long n)
{
    return v.left >= 0 ? (long)v.left : v.gone >= 0 ? (long)v.gone : n - 1;
}

// The visits that came in or reached the chair, in the order they began,
// drawn up to their end: a visit that never ends up to where the replay
// takes it as gone, or to the end of the log. Those that began among the
// lines [from, to) and, with `touching`, those that reach into them.
void take_stays(Model &m, const SvgLog &log, const Replay &shop, long from, long to, bool touching,
                const std::vector<Retired> &settled)
{
    long n = log.lines;
    auto take = [&](const Visit &v, int client) {
        if (v.in < 0 || v.in >= to || (touching ? end_of(v, n) < from : v.in < from))
            return;
        Stay k;
        k.client = client;
        k.in = v.in;
        k.chair = v.chair;
        k.left = v.left;
        k.end = end_of(v, n);
        k.barber = v.barber;
        k.late = v.late;
        m.stays.push_back(k);
        if (k.left >= 0)
            m.lefts.push_back(k.left);
    };
    for (const Retired &v : settled)
        take(v, v.client);
    if (touching && from < EXACT_LINES)
        for (const Retired &v : log.visits)
            take(v, v.client);
    for (const std::vector<Retired> *p : {&log.pending, &log.pending_recent})
        for (const Retired &v : *p)
            take(v, v.client);
    for (int c = 1; c <= shop.clients(); c++)
        take(shop.visit(c), c);
    // Each began at a line of its own: its coming in.
    std::sort(m.stays.begin(), m.stays.end(), [](const Stay &a, const Stay &b) { return a.in < b.in; });
    std::sort(m.lefts.begin(), m.lefts.end());
}

// The barber cuts from each barber line that came in time to its client's
// end, and goes straight on to the next client when that one was already
// waiting: so a busy shop has no nap between two haircuts, on an axis of
// lines as of seconds. It naps where nobody waits, and through a haircut
// whose barber line is lost or late.
void cut_haircuts(Model &m)
{
    std::vector<const Stay *> seated;
    for (const Stay &k : m.stays)
        if (k.chair >= 0)
            seated.push_back(&k);
    std::stable_sort(seated.begin(), seated.end(),
                     [](const Stay *a, const Stay *b) { return a->chair < b->chair; });
    for (size_t j = 0; j < seated.size(); j++) {
        const Stay &k = *seated[j];
        if (k.barber < 0 || k.late || k.barber > k.end)
            continue;
        long to = k.end;
        const Stay *next = j + 1 < seated.size() ? seated[j + 1] : nullptr;
        if (next && next->barber > to && !next->late && next->in >= 0 && next->in < k.end)
            to = next->barber;
        m.cutting.push_back({k.barber, to});
    }
}

// Places: each newcomer takes the lowest place free at its coming in.
void give_places(Model &m)
{
    std::vector<long> held_to;
    for (Stay &k : m.stays) {
        if (k.in < 0)
            continue;
        size_t r = 0;
        while (r < held_to.size() && held_to[r] >= k.in)
            r++;
        if (r == held_to.size()) {
            if (r >= (size_t)MOST_ROWS) {
                m.unplaced++;
                continue;
            }
            held_to.push_back(0);
        }
        held_to[r] = k.end;
        k.row = (int)r;
    }
    m.rows = std::max(PLACES, (int)held_to.size());
}

Model build(const SvgLog &log, const Replay &shop, const Verdict &v, double speed)
{
    Model m;
    place_events(m, log, speed);
    take_stays(m, log, shop, 0, m.exact, false, log.visits);
    m.away = log.away;
    m.errors = log.errors;
    cut_haircuts(m);
    give_places(m);
    for (const SvgStretch &s : log.stretches) {
        m.rows = std::max(m.rows, std::min(MOST_ROWS, s.most_inside));
        if (s.errors && m.errors.empty())
            m.errors.push_back(-1); // the row is drawn
    }
    m.violation_at = events_at(m.n, v.violation_lines);
    m.late_at = events_at(m.n, v.late_lines);
    return m;
}

// The stretch around the first fault, from the lines kept exactly there.
Model build_zoom(const Model &whole, const SvgLog &log, const Replay &shop)
{
    Model m;
    m.speed = whole.speed;
    m.n = whole.n;
    m.exact = whole.exact;
    m.log = &log;
    m.zoom = &log.zoom_lines;
    m.zoom_from = log.zoom_from;
    m.scale = whole.scale;
    m.timed = whole.timed;
    m.bunched = whole.bunched;
    long to = log.zoom_from + (long)log.zoom_lines.size();
    take_stays(m, log, shop, log.zoom_from, to, true, log.zoom_visits);
    m.lefts.clear(); // the counts come from the lines kept
    for (long e = log.zoom_from; e < to; e++) {
        const SvgLine &l = log.zoom_lines[(size_t)(e - log.zoom_from)];
        if (l.kind == TURNED_AWAY)
            m.away.push_back({e, l.client});
        else if (l.kind == CLIENT_ERROR || l.kind == CHILD_ERROR || l.kind == PARENT_ERROR)
            m.errors.push_back(e);
    }
    cut_haircuts(m);
    give_places(m);
    m.violation_at = whole.violation_at;
    m.late_at = whole.late_at;
    return m;
}

// A step of 1, 2 or 5 times a power of ten giving at most about `most` ticks.
double tick_step(double span, int most)
{
    double step = std::pow(10, std::floor(std::log10(span / most)));
    const double factors[] = {1, 2, 5};
    const double *f = std::find_if(std::begin(factors), std::end(factors),
                                   [&](double k) { return span / (step * k) <= most; });
    return step * (f == std::end(factors) ? 10 : *f);
}

std::string tick_label(double t, double step)
{
    char b[32];
    snprintf(b, sizeof b, "%g", std::round(t / step) * step + 0.0);
    if (strcmp(b, "-0") == 0)
        return "0";
    return b;
}

// What one row of a panel has drawn so far.
struct Row {
    long drawn = 0;
    double right = -1e9; // the rightmost edge drawn
};

struct Panel {
    const Model &m;
    std::string &out;
    long a, b; // events shown: [a, b)
    double lo = 0, hi = 1;
    double top = 0;
    std::vector<std::pair<long, long>> zooms; // ranges shown in detail below, outlined here
    long left_out = 0; // marks too close to the ones drawn to be seen apart

    // Whether a mark from x0 to x1 on a row is drawn (see EXACT).
    bool room(Row &r, double x0, double x1)
    {
        x1 = std::max(x1, x0 + 1);
        if (r.drawn >= EXACT && x1 <= r.right + 0.5) {
            left_out++;
            return false;
        }
        r.drawn++;
        r.right = std::max(r.right, x1);
        return true;
    }

    // Past the exact lines: each run of stretches where `on` holds as one
    // bar, or with `ticks` a tick at each such stretch, one a pixel at most.
    template <class F> void stretches(const char *cls, double y, double h, F on, bool ticks = false)
    {
        if (!m.folded())
            return;
        const SvgLog &log = *m.log;
        double from = -1, to = -1, last_tick = -1e9;
        auto bar = [&] {
            if (from >= 0)
                rect(cls, from, to, y, h, 0, 0);
            from = -1;
        };
        for (size_t i = 0; i < log.stretches.size(); i++) {
            long first = m.exact + (long)i * log.width, last = std::min(m.n - 1, first + log.width - 1);
            if (!shows(first, last))
                continue;
            bool is = on(log.stretches[i]);
            if (ticks) {
                if (is && at(first) >= last_tick + 1) {
                    last_tick = at(first);
                    tick(cls, last_tick, y);
                    out += "\n";
                }
            } else if (!is) {
                bar();
            } else {
                from = from < 0 ? at(first) : from;
                to = at(last);
            }
        }
        bar();
    }

    double x(double p) const
    {
        double r = LEFT_MARGIN + (p - lo) / (hi - lo) * PLOT;
        return std::min(LEFT_MARGIN + PLOT, std::max(LEFT_MARGIN, r));
    }
    double at(long event) const { return x(m.pos(event)); }
    bool shows(long from, long to) const { return from < b && to >= a; }

    // A bar, and its client's number at `base` below its top where it fits.
    void rect(const char *cls, double x0, double x1, double y, double h, int label, double base)
    {
        double w = std::max(1.0, x1 - x0);
        out += "<rect class=\"" + std::string(cls) + "\" x=\"" + num(x0) + "\" y=\"" + num(y) +
               "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\"/>";
        std::string t = std::to_string(label);
        if (label > 0 && w >= 6.5 * (double)t.size() + 4)
            out += "<text class=\"num\" x=\"" + num(x0 + w / 2) + "\" y=\"" + num(y + base) +
                   "\">" + t + "</text>";
        out += "\n";
    }

    void name(const std::string &text, double y, double h)
    {
        out += "<rect class=\"band\" x=\"" + num(LEFT_MARGIN) + "\" y=\"" + num(y) + "\" width=\"" +
               num(PLOT) + "\" height=\"" + num(h) + "\"/><text class=\"name\" x=\"" +
               num(LEFT_MARGIN - 6) + "\" y=\"" + num(y + h / 2 + 4) + "\">" + esc(text) + "</text>\n";
    }

    // The axis's ends: the panel's first and last event, with a margin.
    void span()
    {
        if (m.timed) {
            lo = m.pos(a);
            hi = m.pos(b - 1);
            double pad = std::max(hi - lo, 0.01) * 0.01;
            lo -= pad;
            hi += pad;
        } else {
            lo = m.pos(a) - 0.5;
            hi = m.pos(b - 1) + 0.5;
        }
    }

    // A tick in a row of single events (the door, the error lines).
    void tick(const char *cls, double px, double y)
    {
        out += "<path class=\"" + std::string(cls) + "\" d=\"M" + num(px) + " " + num(y + 2) + "v" +
               num(DOOR_ROW - 4) + "\"/>";
    }

    // Each client turned away, its number beside its mark where it covers no other.
    void door(double y)
    {
        name("turned away", y, DOOR_ROW);
        Row row;
        for (size_t i = 0; i < m.away.size(); i++) {
            long e = m.away[i].first;
            if (!shows(e, e) || !room(row, at(e) - 1, at(e) + 1))
                continue;
            double px = at(e);
            tick("away", px, y);
            std::string t = std::to_string(m.away[i].second);
            double right = px + 2 + 6.5 * (double)t.size();
            double next = i + 1 < m.away.size() && shows(m.away[i + 1].first, m.away[i + 1].first)
                              ? at(m.away[i + 1].first)
                              : LEFT_MARGIN + PLOT;
            if (right + 2 <= next)
                out += "<text x=\"" + num(px + 2) + "\" y=\"" + num(y + DOOR_ROW - 4) + "\">" + t +
                       "</text>";
            out += "\n";
        }
        stretches("away", y, 0, [](const SvgStretch &s) { return s.away > 0; }, true);
    }

    // Each visit on its place, the time in the chair as a strip along its
    // bottom, under the number.
    void places(double top_of_places)
    {
        for (int r = 0; r < m.rows; r++)
            name("place " + std::to_string(r + 1), top_of_places + r * ROW, ROW - 2);
        std::vector<Row> waits((size_t)m.rows), seats((size_t)m.rows);
        for (const Stay &k : m.stays) {
            if (k.in < 0 || k.row < 0 || !shows(k.in, k.end) ||
                !room(waits[(size_t)k.row], at(k.in), at(k.end)))
                continue;
            double ry = top_of_places + k.row * ROW;
            bool served = k.left >= 0;
            rect(served ? "wait" : "wait-broken", at(k.in), at(k.end), ry, ROW - 2, k.client, 12);
            if (k.chair >= 0 && served && room(seats[(size_t)k.row], at(k.chair), at(k.end)))
                rect("seat", at(k.chair), at(k.end), ry + ROW - 8, 6, 0, 0);
        }
        for (int r = 0; r < m.rows; r++)
            stretches("wait", top_of_places + r * ROW, ROW - 2, [r](const SvgStretch &s) { return s.most_inside > r; });
    }

    void chair(double y)
    {
        name("chair", y, CHAIR_ROW);
        Row row;
        for (const Stay &k : m.stays) {
            if (k.chair < 0 || !shows(k.chair, k.end) || !room(row, at(k.chair), at(k.end)))
                continue;
            rect(k.left >= 0 ? "cut" : "cut-broken", at(k.chair), at(k.end), y, CHAIR_ROW, k.client,
                 CHAIR_ROW / 2 + 3.5);
        }
        stretches("cut", y, CHAIR_ROW, [](const SvgStretch &s) { return s.seated; });
    }

    void barber(double y)
    {
        name("barber", y, BARBER_ROW);
        out += "<path class=\"nap\" d=\"M" + num(LEFT_MARGIN) + " " + num(y + BARBER_ROW / 2) + "h" +
               num(PLOT) + "\"/>\n";
        Row row;
        for (const auto &c : m.cutting)
            if (shows(c.first, c.second) && room(row, at(c.first), at(c.second)))
                rect("cutting", at(c.first), at(c.second), y, BARBER_ROW, 0, 0);
        stretches("cutting", y, BARBER_ROW, [](const SvgStretch &s) { return s.cutting; });
    }

    void error_lines(double y)
    {
        name("error lines", y, DOOR_ROW);
        Row row;
        for (long e : m.errors)
            if (shows(e, e) && room(row, at(e) - 1, at(e) + 1)) {
                tick("error", at(e), y);
                out += "\n";
            }
        stretches("error", y, 0, [](const SvgStretch &s) { return s.errors > 0; }, true);
    }

    // Each of a verdict's marks, a line across the rows from rows_top to
    // rows_bottom; marks close together get their numbers one under the
    // other (label_end: where each row of numbers ends so far), and where
    // even that has no room, the number is in the mark's tooltip alone. The
    // numbers go to `labels`, to be drawn over all the marks.
    void marks(const std::vector<long> &at_events, const std::vector<std::string> &texts,
               const std::string &cls, const std::string &prefix, double rows_top, double rows_bottom,
               std::vector<double> &label_end, std::string &labels)
    {
        for (size_t i = 0; i < at_events.size(); i++) {
            long e = at_events[i];
            if (e < 0 || !shows(e, e))
                continue;
            double px = at(e);
            std::string t = prefix + std::to_string(i + 1);
            double w = 7 * (double)t.size();
            bool left = px + 3 + w > LEFT_MARGIN + PLOT;
            double from = left ? px - 3 - w : px + 3;
            out += "<g class=\"" + cls + "\"><line x1=\"" + num(px) + "\" y1=\"" + num(rows_top - 2) +
                   "\" x2=\"" + num(px) + "\" y2=\"" + num(rows_bottom) + "\"/>";
            auto row = std::find_if(label_end.begin(), label_end.end(),
                                    [&](double end) { return end + 2 <= from; });
            if (row != label_end.end()) {
                *row = from + w;
                labels += "<text class=\"" + cls + "-number\" x=\"" +
                          (left ? num(px - 3) + "\" text-anchor=\"end" : num(px + 3)) + "\" y=\"" +
                          num(rows_top + 10 + 12 * (double)(row - label_end.begin())) + "\">" + t +
                          "</text>\n";
            }
            out += "<title>" + esc(texts[i]) + "</title></g>\n";
        }
    }

    // Draws the panel from `top`; returns its height.
    double draw(const std::string &id, const std::string &heading, const Verdict &v)
    {
        span();
        std::string whole;
        whole.swap(out); // the panel is drawn on its own, then put behind its grid
        out.reserve(1 << 16);
        double rows_top = top + 24;
        door(rows_top);
        double y = rows_top + DOOR_ROW + 4;
        places(y);
        y += m.rows * ROW + 2;
        chair(y);
        y += CHAIR_ROW + 4;
        barber(y);
        y += BARBER_ROW + 4;
        if (!m.errors.empty()) {
            error_lines(y);
            y += DOOR_ROW + 4;
        }
        double rows_bottom = y - 4;
        counts(y);
        y += COUNTS_ROW + 4;
        for (const auto &z : zooms)
            out += "<rect class=\"zoom\" x=\"" + num(at(z.first)) + "\" y=\"" + num(rows_top - 3) +
                   "\" width=\"" + num(std::max(2.0, at(z.second - 1) - at(z.first))) + "\" height=\"" +
                   num(rows_bottom - rows_top + 6) + "\"/>\n";
        std::string grid = axis(y, rows_top);
        y += 32;
        std::vector<double> label_end(LABEL_ROWS, 0);
        std::string labels;
        marks(m.violation_at, v.violations, "violation", "!", rows_top, rows_bottom, label_end, labels);
        marks(m.late_at, v.lates, "late", "L", rows_top, rows_bottom, label_end, labels);
        out += labels;
        std::string head = heading;
        if (left_out)
            head += " (" + std::to_string(left_out) + " marks too close to those drawn to be seen apart are left out)";
        whole += "<g id=\"" + id + "\">\n<text class=\"head\" x=\"" + num(LEFT_MARGIN) + "\" y=\"" +
                 num(top + 14) + "\">" + esc(head) + "</text>\n" + grid + out + "</g>\n";
        whole.swap(out);
        return y - top;
    }

    // The served and turned-away counts, one point per pixel column, each
    // from where it stood at the panel's start.
    void counts(double y)
    {
        name("served, away", y, COUNTS_ROW);
        int s0 = a > 0 ? m.served_by(a - 1) : 0, t0 = a > 0 ? m.away_by(a - 1) : 0;
        int s1 = m.served_by(b - 1), t1 = m.away_by(b - 1);
        int top_count = std::max(1, std::max(s1 - s0, t1 - t0));
        double base = y + COUNTS_ROW - 3, scale = (COUNTS_ROW - 10) / top_count;
        std::string served = "", away = "";
        long e = a;
        for (int col = 0; col <= (int)PLOT; col++) {
            double px = LEFT_MARGIN + col;
            while (e + 1 < b && at(e + 1) <= px)
                e++;
            bool before = at(a) > px; // nothing yet in this panel
            int s = before ? s0 : m.served_by(e);
            int t = before ? t0 : m.away_by(e);
            served += num(px) + "," + num(base - (s - s0) * scale) + " ";
            away += num(px) + "," + num(base - (t - t0) * scale) + " ";
        }
        out += "<polyline class=\"n-served\" points=\"" + served + "\"/>\n";
        out += "<polyline class=\"n-away\" points=\"" + away + "\"/>\n";
        auto range = [](int from, int to) {
            return (from ? std::to_string(from) + " to " : "") + std::to_string(to);
        };
        out += "<text x=\"" + num(LEFT_MARGIN + 4) + "\" y=\"" + num(y + 11) + "\">served " +
               range(s0, s1) + ", turned away " + range(t0, t1) +
               (s0 || t0 ? " (the rise in this stretch, 0 to " : " (scale 0 to ") +
               std::to_string(top_count) + ")</text>\n";
    }

    // The tick labels go out now, the grid lines are returned to be drawn first.
    std::string axis(double y, double grid_top)
    {
        std::string grid;
        // Lines are counted from 1, each drawn in the middle of its slot.
        double shift = m.timed ? 0 : 0.5;
        double step = tick_step(hi - lo, 12);
        if (!m.timed)
            step = std::max(1.0, step);
        for (double t = std::ceil((lo + shift) / step) * step; t <= hi + shift + 1e-9; t += step) {
            if (!m.timed && t < 1)
                continue;
            double px = x(t - shift);
            grid += "<path class=\"grid\" d=\"M" + num(px) + " " + num(grid_top) + "V" + num(y + 2) +
                    "\"/>\n";
            out += "<text class=\"tick\" x=\"" + num(px) + "\" y=\"" + num(y + 13) + "\">" +
                   tick_label(t, step) + "</text>\n";
        }
        out += "<text class=\"tick\" x=\"" + num(LEFT_MARGIN + PLOT / 2) + "\" y=\"" + num(y + 27) +
               "\">" +
               esc(m.timed && m.speed > 0 ? (m.speed == 1 ? "seconds since the first line, " + speed_words(1)
                                                          : "seconds of the shop since the first line (this run went " +
                                                                speed_words(m.speed) + ")")
                   : m.timed   ? std::string("seconds since the first line (the run's speed is not known)")
                   : m.bunched ? std::string("line of the log (the lines came within a second: too close for a time axis)")
                               : std::string("line of the log (the times of the lines are not known)")) +
               "</text>\n";
        return grid;
    }
};

// The title's first line, then the verdict's violations and late lines
// and what the picture leaves out.
std::vector<std::string> title_lines(const Model &m, const Verdict &v, int clients, double speed)
{
    std::vector<std::string> title;
    std::string first = "fryzjer: a run of " + std::to_string(clients) +
                        (clients == 1 ? " client, " : " clients, ") + std::to_string(v.lines) +
                        (v.lines == 1 ? " line" : " lines");
    if (m.timed && m.n > 0)
        first += " in " + seconds(m.pos(m.n - 1)) +
                 (speed > 0 && speed != 1 ? " of the shop (" + speed_words(speed) + ")" : "");
    title.push_back(first);
    for (size_t i = 0; i < v.violations.size(); i++)
        title.push_back("!" + std::to_string(i + 1) + " " + v.violations[i]);
    if (v.violation_count > (long)v.violations.size())
        title.push_back("... " + std::to_string(v.violation_count - (long)v.violations.size()) +
                        " more violations");
    for (size_t i = 0; i < v.lates.size(); i++)
        title.push_back("L" + std::to_string(i + 1) + " late: " + v.lates[i]);
    if (v.late_count > (long)v.lates.size())
        title.push_back("... " + std::to_string(v.late_count - (long)v.lates.size()) +
                        " more late barber lines");
    if (m.unplaced)
        title.push_back("note: " + std::to_string(m.unplaced) + " visits past place " +
                        std::to_string(MOST_ROWS) + " are not drawn");
    if (m.folded())
        title.push_back("note: past line " + std::to_string(m.exact) + " the overview is drawn in stretches of " +
                        std::to_string(m.log->width) + (m.log->width == 1 ? " line" : " lines") +
                        " (a place taken, the chair, the barber cutting, a mark at the door where any was " +
                        "in a stretch): its single visits and marks are left out");
    return title;
}

// The verdict's figures in a line, as the check's summary has them.
std::string verdict_line(const Verdict &v, bool partial)
{
    std::string s = "served " + std::to_string(v.served) + ", turned away " +
                    std::to_string(v.turned_away) + ", most inside " + std::to_string(v.most_inside) +
                    ", barber lines " + std::to_string(v.barber_lines);
    if (partial || v.errors || v.unfinished)
        s += ", unfinished " + std::to_string(v.unfinished) + ", missing " +
             std::to_string(v.missing) + ", error lines " + std::to_string(v.errors);
    return s + " - protocol " + verdict_text(v);
}

// The verdict's colour: one of its own for each verdict, so that a run
// cut short is not drawn as a broken one.
const char *verdict_class(const Verdict &v)
{
    return v.violation_count ? "broken" : v.ended_early ? "ended-early" : v.late_count ? "kept-late" : "kept";
}

// The title's first line, the verdict line in its colour, then the rest.
void draw_title(std::string &body, double &y, const std::vector<std::string> &title,
                const std::string &verdict, const char *verdict_class)
{
    y = 26;
    body += "<text class=\"title\" x=\"16\" y=\"" + num(y) + "\">" + esc(title[0]) + "</text>\n";
    y += 20;
    body += "<text class=\"title " + std::string(verdict_class) + "\" x=\"16\" y=\"" +
            num(y) + "\">" + esc(verdict) + "</text>\n";
    for (size_t i = 1; i < title.size(); i++) {
        y += 16;
        const char *cls = title[i][0] == 'L' ? "late-number" : title[i][0] == 'n' ? "note" : "broken";
        body += "<text class=\"" + std::string(cls) + "\" x=\"16\" y=\"" + num(y) + "\">" +
                esc(title[i]) + "</text>\n";
    }
    y += 14;
}

void draw_legend(std::string &body, double &y)
{
    // A swatch and a word for every mark the panels use.
    const char *legend[][2] = {{"wait", "waiting"},
                               {"seat", "in the chair"},
                               {"cut", "haircut"},
                               {"wait-broken", "visit that never ends"},
                               {"cut-broken", "haircut that never ends"},
                               {"away", "turned away"},
                               {"cutting", "barber cutting"},
                               {"nap", "barber napping"},
                               {"error", "error line"},
                               {"n-served", "served so far"},
                               {"n-away", "turned away so far"},
                               {"violation", "violation"},
                               {"late", "late barber line"},
                               {"zoom", "shown in detail below"}};
    body += "<g id=\"legend\">\n";
    double lx = 16;
    for (const auto &l : legend) {
        std::string cls = l[0];
        double w = 19 + 6.5 * (double)strlen(l[1]) + 18;
        if (lx + w > WIDTH - 16) {
            lx = 16;
            y += 18;
        }
        if (cls == "away" || cls == "error")
            body += "<path class=\"" + cls + "\" d=\"M" + num(lx + 6) + " " + num(y) + "v12\"/>";
        else if (cls == "nap" || cls == "n-served" || cls == "n-away")
            body += "<path class=\"" + cls + "\" d=\"M" + num(lx) + " " + num(y + 6) + "h14\"/>";
        else if (cls == "violation" || cls == "late")
            body += "<g class=\"" + cls + "\"><line x1=\"" + num(lx + 6) + "\" y1=\"" + num(y) +
                    "\" x2=\"" + num(lx + 6) + "\" y2=\"" + num(y + 12) + "\"/></g>";
        else
            body += "<rect class=\"" + cls + "\" x=\"" + num(lx) + "\" y=\"" + num(y) +
                    "\" width=\"14\" height=\"12\"/>";
        body += "<text x=\"" + num(lx + 19) + "\" y=\"" + num(y + 10) + "\">" + l[1] + "</text>\n";
        lx += w;
    }
    body += "</g>\n";
    y += 24;
}

// The overview of the whole log; a long one also gets its start in detail,
// and the stretch around its first violation or late line.
void draw_panels(std::string &body, double &y, const Model &m, const Model *zoom, const Verdict &v)
{
    long n = m.n;
    if (n == 0) {
        body += "<g id=\"overview\"><text class=\"head\" x=\"" + num(LEFT_MARGIN) + "\" y=\"" +
                num(y + 14) + "\">The log is empty.</text></g>\n";
        y += 30;
        return;
    }
    auto span = [&](long a, long b) {
        std::string s = "lines " + std::to_string(a + 1) + " to " + std::to_string(b);
        if (m.timed)
            s += ", " + seconds(m.pos(a)) + " to " + seconds(m.pos(b - 1));
        return s;
    };
    std::vector<std::pair<long, long>> ranges = {{0, n}};
    std::vector<std::string> ids = {"overview"};
    std::vector<std::string> heads = {
        (n <= ONE_PANEL ? "The whole run: " : "The whole run (overview): ") + span(0, n)};
    if (n > ONE_PANEL) {
        ranges.push_back({0, DETAIL});
        ids.push_back("detail");
        heads.push_back("The start in detail: " + span(0, DETAIL));
        long bad = n;
        for (const std::vector<long> *at : {&m.violation_at, &m.late_at})
            for (long e : *at)
                if (e >= 0)
                    bad = std::min(bad, e);
        if (bad < n && bad >= DETAIL) {
            long a = std::max(0L, std::min(bad - DETAIL / 2, n - DETAIL));
            long b = std::min(n, a + DETAIL);
            ranges.push_back({a, b});
            ids.push_back("violation-detail");
            heads.push_back("Around the first violation or late line: " + span(a, b));
        }
    }
    for (size_t i = 0; i < ranges.size(); i++) {
        // The stretch around the first fault from its lines kept exactly,
        // where they cover it.
        bool exact = zoom && i == 2 && ranges[i].first - 1 >= zoom->zoom_from &&
                     ranges[i].second <= zoom->zoom_from + (long)zoom->zoom->size();
        Panel p{exact ? *zoom : m, body, ranges[i].first, ranges[i].second, 0, 1, y, {}};
        if (i == 0)
            p.zooms.assign(ranges.begin() + 1, ranges.end());
        y += p.draw(ids[i], heads[i], v) + 12;
    }
}

} // namespace

namespace {

// Two stretches side by side as one.
SvgStretch fold(const SvgStretch &a, const SvgStretch &b)
{
    SvgStretch s = b;
    s.first_time = a.first_time;
    s.most_inside = std::max(a.most_inside, b.most_inside);
    s.seated = a.seated || b.seated;
    s.cutting = a.cutting || b.cutting;
    s.away = a.away + b.away;
    s.errors = a.errors + b.errors;
    return s;
}

// The line past the exact ones, into its stretch.
void fold_line(SvgLog &log, long e, double t, bool away, bool error, const Replay &shop)
{
    size_t i = (size_t)((e - EXACT_LINES) / log.width);
    if (i >= MOST_STRETCHES) {
        for (size_t j = 0; j < MOST_STRETCHES / 2; j++)
            log.stretches[j] = fold(log.stretches[2 * j], log.stretches[2 * j + 1]);
        log.stretches.resize(MOST_STRETCHES / 2);
        log.width *= 2;
        i = (size_t)((e - EXACT_LINES) / log.width);
    }
    if (i == log.stretches.size()) {
        log.stretches.emplace_back();
        log.stretches.back().first_time = t;
    }
    SvgStretch &s = log.stretches[i];
    s.last_time = t;
    s.most_inside = std::max(s.most_inside, (int)shop.waiting().size() + (shop.chair() ? 1 : 0));
    s.seated = s.seated || shop.chair();
    s.cutting = s.cutting || shop.cutting();
    s.away += away;
    s.errors += error;
    s.served = shop.served();
    s.away_so_far = log.away_total;
}

bool touches(const Visit &v, long from, long to, long n)
{
    return v.in >= 0 && v.in < to && end_of(v, n) >= from;
}

// The first fault's line (from 0), -1 while none.
long first_fault(const Verdict &v)
{
    long f = std::numeric_limits<long>::max();
    for (const std::vector<long> *lines : {&v.violation_lines, &v.late_lines})
        f = std::accumulate(lines->begin(), lines->end(), f, [](long m, long l) { return l > 0 ? std::min(m, l - 1) : m; });
    return f == std::numeric_limits<long>::max() ? -1 : f;
}

// Past the exact lines: when the first finding, f, is one whose stretch the
// detail below the overview shows (a fault at the end, as it may be), its lines are kept exactly, from those
// still in the ring on.
void keep_zoom(SvgLog &log, long e, long f)
{
    if (f < 0 || f == log.fault || f + 2 * DETAIL < EXACT_LINES)
        return;
    long from = std::max(0L, f - DETAIL - 1);
    if (from <= e - RING)
        return; // gone from the ring: the detail is drawn from the stretches
    log.fault = f;
    log.zoom_from = from;
    log.zoom_lines.clear();
    for (long i = from; i <= e; i++)
        log.zoom_lines.push_back(log.ring[(size_t)(i % RING)]);
    log.zoom_visits.clear();
    for (const Retired &k : log.recent)
        if (touches(k, from, f + DETAIL + 1, log.lines))
            log.zoom_visits.push_back(k);
}

} // namespace

void svg_add(SvgLog &log, const ParsedLine &l, double t, const LogCheck &check)
{
    const Replay &shop = check.shop();
    long e = log.lines++;
    if (log.timed && t < 0) {
        log.timed = false;
        std::vector<double>().swap(log.times);
    }
    if (log.timed && e < EXACT_LINES)
        log.times.push_back(t);
    log.last_time = t;
    bool away = l.kind == TURNED_AWAY;
    bool error = l.kind == CLIENT_ERROR || l.kind == CHILD_ERROR || l.kind == PARENT_ERROR;
    log.away_total += away;
    if (e < EXACT_LINES) {
        if (away)
            log.away.push_back({e, l.client});
        else if (error)
            log.errors.push_back(e);
    } else {
        fold_line(log, e, t, away, error, shop);
    }
    SvgLine line = {t, shop.served(), log.away_total, away ? l.client : 0, l.kind};
    if (e >= EXACT_LINES - RING) {
        log.ring.resize((size_t)RING);
        log.ring[(size_t)(e % RING)] = line;
    }
    long zoom_to = log.fault + DETAIL + 1;
    if (log.fault >= 0 && e < zoom_to && e >= log.zoom_from + (long)log.zoom_lines.size())
        log.zoom_lines.push_back(line);
    auto settle = [&](const Retired &v) {
        if (v.in < 0)
            return;
        if (v.in < EXACT_LINES) {
            log.visits.push_back(v);
            return;
        }
        log.recent.push_back(v);
        if (log.fault >= 0 && touches(v, log.zoom_from, zoom_to, log.lines))
            log.zoom_visits.push_back(v);
    };
    for (const Retired &v : shop.retired())
        settle(v);
    shop.retired().clear();
    if (l.kind == IN_CHAIR && shop.has(l.client)) {
        for (std::vector<Retired> *p : {&log.pending, &log.pending_recent}) {
            for (Retired &v : *p) {
                v.gone = e;
                settle(v);
            }
            p->clear();
        }
    }
    for (const Retired &v : shop.abandoned()) {
        if (v.in < EXACT_LINES) {
            log.pending.push_back(v);
            continue;
        }
        if (log.pending_recent.size() >= (size_t)RING) // the oldest is left out
            log.pending_recent.erase(log.pending_recent.begin(), log.pending_recent.begin() + RING / 2);
        log.pending_recent.push_back(v);
    }
    shop.abandoned().clear();
    // The settled visits the ring no longer reaches go.
    if (e % RING == 0 && !log.recent.empty())
        log.recent.erase(std::remove_if(log.recent.begin(), log.recent.end(),
                                        [&](const Visit &v) { return end_of(v, e + 1) < e - RING; }),
                         log.recent.end());
    if (e >= EXACT_LINES - RING)
        keep_zoom(log, e, check.first_finding());
}

std::string svg_picture(const SvgLog &log, const LogCheck &check, const Verdict &v, double speed)
{
    Model m = build(log, check.shop(), v, speed);
    Model zoom;
    bool zoomed = log.fault >= 0 && log.fault == first_fault(v);
    if (zoomed)
        zoom = build_zoom(m, log, check.shop());
    std::vector<std::string> title = title_lines(m, v, check.shop().clients(), speed);
    std::string body;
    double y = 0;
    draw_title(body, y, title, verdict_line(v, check.partial()), verdict_class(v));
    draw_legend(body, y);
    draw_panels(body, y, m, zoomed ? &zoom : nullptr, v);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
                      num(WIDTH) + "\" height=\"" + num(std::ceil(y)) + "\" viewBox=\"0 0 " +
                      num(WIDTH) + " " + num(std::ceil(y)) + "\">\n<title>" + esc(title[0]) +
                      "</title>\n<style type=\"text/css\">" + STYLE +
                      "</style>\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
    return out + body + "</svg>\n";
}

FILE *svg_open(const std::string &path, std::string &why)
{
    FILE *f = fopen(path.c_str(), "w");
    if (!f)
        why = strerror(errno);
    return f;
}

bool svg_close(FILE *f, const std::string &svg, std::string &why)
{
    bool ok = fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    int err = errno;
    if (fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        why = strerror(err);
    return ok;
}
