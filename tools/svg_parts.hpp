// The picture's parts, each in a file of its own: what it keeps of a log as
// it is read (svg_keep.cpp), the account it draws from (svg_model.cpp), a
// panel's rows (svg_rows.cpp), its marks of violations and late lines
// (svg_marks.cpp), its axis (svg_axis.cpp), the title and the legend
// (svg_title.cpp); svg_picture.cpp lays them out.
#ifndef FRYZJER_SVG_PARTS_HPP
#define FRYZJER_SVG_PARTS_HPP

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "svg.hpp"

namespace picture {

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

inline bool error_line(LineKind k)
{
    return k == CLIENT_ERROR || k == CHILD_ERROR || k == PARENT_ERROR;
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

// svg_model.cpp: the account of the whole log, and of the stretch around
// its first fault from the lines kept exactly there.
long end_of(const Visit &v, long n);
Model build(const SvgLog &log, const Replay &shop, const Verdict &v, double speed);
Model build_zoom(const Model &whole, const SvgLog &log, const Replay &shop);

// One panel: the events [a, b) across the plot, drawn into `out` from `top`.
struct Panel {
    const Model &m;
    std::string &out;
    long a, b; // events shown: [a, b)
    double lo = 0, hi = 1;
    double top = 0;
    std::vector<std::pair<long, long>> zooms; // ranges shown in detail below, outlined here
    long left_out = 0; // marks too close to the ones drawn to be seen apart

    double x(double p) const
    {
        double r = LEFT_MARGIN + (p - lo) / (hi - lo) * PLOT;
        return std::min(LEFT_MARGIN + PLOT, std::max(LEFT_MARGIN, r));
    }
    double at(long event) const { return x(m.pos(event)); }
    bool shows(long from, long to) const { return from < b && to >= a; }
};

// svg_rows.cpp: the rows of a panel, each from y.
void draw_door(Panel &p, double y);
void draw_places(Panel &p, double y);
void draw_chair(Panel &p, double y);
void draw_barber(Panel &p, double y);
void draw_error_lines(Panel &p, double y);
void draw_counts(Panel &p, double y);

// svg_marks.cpp: each of a verdict's marks, a line across the rows from
// rows_top to rows_bottom; marks close together get their numbers one under
// the other (label_end: where each row of numbers ends so far), and where
// even that has no room, the number is in the mark's tooltip alone. The
// numbers go to `labels`, to be drawn over all the marks.
void draw_marks(Panel &p, const std::vector<long> &at_events, const std::vector<std::string> &texts,
                const std::string &cls, const std::string &prefix, double rows_top, double rows_bottom,
                std::vector<double> &label_end, std::string &labels);
// The point the log's reader marked (--mark), where the panel shows it: a
// dashed line across the rows and its label in words, in a box of its own,
// so that it reads without its colour.
void draw_break(Panel &p, double rows_top, double rows_bottom);
// The ranges shown in detail below, outlined across the rows.
void draw_zooms(Panel &p, double rows_top, double rows_bottom);

// svg_axis.cpp: the axis's ends, the panel's first and last event with a
// margin; the axis at y, its tick labels drawn now and its grid lines from
// grid_top returned, to be drawn first.
void set_span(Panel &p);
std::string draw_axis(Panel &p, double y, double grid_top);

// svg_title.cpp: the title's first line, and the lines under the verdict,
// each of the kind of what it tells, drawn in that kind's colour.
enum class Told { VIOLATION, LATE, NOTE };
struct TitleLine {
    Told kind;
    std::string text;
};
struct Title {
    std::string first;
    std::vector<TitleLine> lines;
};
Title title_lines(const Model &m, const Verdict &v, int clients, double speed);
std::string verdict_line(const Verdict &v, bool partial);
const char *verdict_class(const Verdict &v);
void draw_title(std::string &body, double &y, const Title &title, const std::string &verdict,
                const char *verdict_class);
void draw_legend(std::string &body, double &y);

} // namespace picture

#endif
