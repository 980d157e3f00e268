// The protocol check of a shop's log: what every run of the shop must show.
#ifndef FRYZJER_CHECK_HPP
#define FRYZJER_CHECK_HPP

#include <string>
#include <vector>

// The shop as the program fixes it.
const int PLACES = 5;      // places inside, the chair included
const int FIRST_BURST = 6; // clients forked at once; their order is the scheduler's

enum LineKind {
    TURNED_AWAY,  // "N: Kurcze, ..."
    CAME_IN,      // "N: Wszedlem ..."
    IN_CHAIR,     // "N: Doszedlem ..."
    LEFT,         // "N: Dziekuje, ..."
    BARBER,       // "Fryzjer: ..."
    CLIENT_ERROR, // "N: Blad K!"
    CHILD_ERROR,  // "cO: Blad 1!" or "cO: Blad2!" (O: the ordinal, client + 1)
    PARENT_ERROR, // the driver's own lines
    UNKNOWN,
};

struct ParsedLine {
    LineKind kind;
    int client; // 0 where the line names none
};

ParsedLine parse_line(const std::string &line);

struct Verdict {
    long lines = 0;
    int served = 0;
    int turned_away = 0;
    int unfinished = 0; // came in but never left (a fault, or the log ends)
    int missing = 0;    // no line at all
    int errors = 0;     // error lines of any process
    int most_inside = 0;
    int reached_chair = 0;
    int barber_lines = 0;
    long longest_wait = -1;     // most lines between a served client's coming in and its chair
    int longest_wait_client = 0;
    long violation_count = 0;
    std::vector<std::string> violations; // the first few, each with its line
    std::vector<long> violation_lines;   // the line of each of those, from 1; 0: none
    bool kept = false;
};

// clients: how many the run starts. partial: the run had a fault, so error
// lines are allowed, a client's road may stop early (it then counts as gone
// at its last line), clients may be missing, and the barber may have fewer
// lines than there were clients in the chair. Every other rule still holds.
Verdict check_log(const std::vector<ParsedLine> &lines, bool ends_whole, int clients,
                  bool partial);

std::string describe(const Verdict &v, bool partial);

#endif
