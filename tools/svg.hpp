// A picture of a run: the shop's timeline as one self-contained SVG.
#ifndef FRYZJER_SVG_HPP
#define FRYZJER_SVG_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "check.hpp"

// What the picture keeps of a log as it is read. Its first lines exactly:
// their times (while every one is known), the lines at the door, the error
// lines and the visits that began there as the replay settles them. Past
// them it keeps stretches of lines folded to what the picture can show
// (how many were inside, the chair taken, the barber cutting, the door and
// the error lines, the counts after them), a stretch growing as the log
// does, so that a log of any length takes the same room. The last lines
// are kept exactly for a while, so that the stretch around the first
// fault, once the check finds it, is kept exactly too.
struct SvgStretch {
    double first_time = -1, last_time = -1;
    int most_inside = 0;
    bool seated = false, cutting = false;
    int away = 0, errors = 0;
    int served = 0, away_so_far = 0; // after its last line
};
struct SvgLine {
    double time;
    int served, away_so_far; // after it
    int client;              // its client where it is one at the door
    LineKind kind;
};
struct SvgLog {
    long lines = 0;
    bool timed = true;
    double last_time = -1;
    int away_total = 0;
    std::vector<double> times;              // of the first lines
    std::vector<std::pair<long, int>> away; // line (from 0), client
    std::vector<long> errors;
    std::vector<Retired> visits; // settled, begun among the first lines
    long width = 1;            // lines in a stretch
    std::vector<SvgStretch> stretches;
    std::vector<SvgLine> ring; // the last lines
    std::vector<Retired> recent; // settled among them, begun past the first lines
    // Visits left open by a new one, till the next chair line settles them:
    // begun among the first lines, and the latest RING of the others.
    std::vector<Retired> pending, pending_recent;
    long fault = -1;           // the first fault's line (from 0), whose stretch is kept
    long zoom_from = -1;       // its first line kept
    std::vector<SvgLine> zoom_lines;
    std::vector<Retired> zoom_visits;
    // A point marked in the picture (fryzjer-check --mark): after which
    // line (0: before the first; -1: none), and its label.
    long mark_after = -1;
    std::string mark_label;
};

// A line the check has just read; t: when it came, negative where unknown.
void svg_add(SvgLog &log, const ParsedLine &l, double t, const LogCheck &check);

// The log as read, the check that read it (made to hand out its replay's
// visits) and its verdict. The time axis is in seconds
// when every line's time is known and the lines span a second at least,
// otherwise in lines of the log. speed: the run's against the shop's own (see
// run_speed), 0 where not known; the seconds are then the shop's.
std::string svg_picture(const SvgLog &log, const LogCheck &check, const Verdict &v, double speed);

// Opened before the log is read, so that a path that cannot be written
// fails at once and not at the end of a long run. nullptr and why on failure.
FILE *svg_open(const std::string &path, std::string &why);
// Writes the picture and closes the file; false and why on failure.
bool svg_close(FILE *f, const std::string &svg, std::string &why);

#endif
