// A picture of a run: the shop's timeline as one self-contained SVG.
#ifndef FRYZJER_SVG_HPP
#define FRYZJER_SVG_HPP

#include <cstdio>
#include <string>
#include <vector>

#include "check.hpp"

struct SvgEvent {
    ParsedLine line;
    long number; // line of the log, from 1
    double time; // seconds when the line came, negative where unknown
};

// The whole log, every line in order, the check that read it (made to keep
// its replay's every visit) and its verdict. The time axis is in seconds
// when every line's time is known and the lines span a second at least,
// otherwise in lines of the log. speed: the run's against the shop's own (see
// run_speed), 0 where not known; the seconds are then the shop's.
std::string svg_picture(const std::vector<SvgEvent> &events, const LogCheck &check,
                        const Verdict &v, double speed);

// Opened before the log is read, so that a path that cannot be written
// fails at once and not at the end of a long run. nullptr and why on failure.
FILE *svg_open(const std::string &path, std::string &why);
// Writes the picture and closes the file; false and why on failure.
bool svg_close(FILE *f, const std::string &svg, std::string &why);

#endif
