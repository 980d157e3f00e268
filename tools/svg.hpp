// A picture of a run: the shop's timeline as one self-contained SVG.
#ifndef FRYZJER_SVG_HPP
#define FRYZJER_SVG_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "check.hpp"

// What the picture keeps of a log as it is read: the times of its lines
// (while every one is known), its lines at the door and its error lines,
// and its visits as the replay settles them.
struct SvgLog {
    long lines = 0;
    bool timed = true;
    std::vector<double> times; // seconds when each line came
    std::vector<std::pair<long, int>> away; // line (from 0), client
    std::vector<long> errors;
    std::vector<Visit> visits;
};

// A line the check has just read; t: when it came, negative where unknown.
void svg_add(SvgLog &log, const ParsedLine &l, double t, const Replay &shop);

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
