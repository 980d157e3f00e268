// The protocol check of a shop's log: what every run of the shop must show.
#ifndef FRYZJER_CHECK_HPP
#define FRYZJER_CHECK_HPP

#include <map>
#include <string>
#include <vector>

#include "shop.hpp"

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
    long crlf_lines = 0; // lines that ended in CR LF, read as plain line ends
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
    // Barber lines after their client's goodbye: the protocol's one timing
    // limit (a stop between the wake-up and the line that outlasts the
    // haircut), no breach of its order, yet never to be passed over.
    long late_count = 0;
    std::vector<std::string> lates; // the first few, as the violations
    std::vector<long> late_lines;
    bool kept = false; // no violation and no late line
};

// 0: kept, 1: broken, 3: kept but for late barber lines.
int exit_status(const Verdict &v);
// "kept", "broken" or "kept but for late barber lines".
const char *verdict_text(const Verdict &v);

// The check of one log, fed a line at a time; it keeps a few numbers per
// client and none per line, so a log of any length fits.
//
// clients: how many the run starts. partial: the run had a fault, so error
// lines are allowed, a client's road may stop early (it then counts as gone
// at its last line), clients may be missing, and the barber may have fewer
// lines than there were clients in the chair. Every other rule still holds.
class LogCheck {
public:
    LogCheck(int clients, bool partial);
    // One line of text without its "\n"; a "\r" before it is taken as part
    // of the line end. Returns the line as parsed.
    ParsedLine line(const std::string &text);
    void feed(const ParsedLine &l);
    // ends_whole: the log's last line had its line end.
    Verdict finish(bool ends_whole);
    const Verdict &so_far() const { return v_; }
    // The check's account of a client's time in the chair: the line of the
    // barber line it was given (from 1; 0: none), and whether that came
    // after its goodbye.
    long barber_line(int client) const;
    bool barber_late(int client) const;

private:
    enum State { FRESH, GONE, INSIDE, SEATED, SERVED };
    struct Client {
        State state = FRESH;
        long came_in = -1; // order among those who came in
        long came_in_line = -1;
        long chair_line = -1, left_line = -1;
        long last_line = -1;
        long barber = -1;  // the line of its barber line
        bool late = false; // that line came after its goodbye
    };
    void violation(long at, const std::string &what);
    void leave(const Client &k);
    void confirm(int client, long at);
    void barber(long at);
    void give(int client, long at);
    void lost(int client);

    int clients_;
    bool partial_;
    Verdict v_;
    std::vector<Client> cs_;
    int inside_ = 0, seated_ = 0;
    long came_in_ = 0;
    long last_chair_order_ = -1; // came-in order of the last client seated after the burst
    int first_paced_ = 0;        // the first client after the burst to print a line
    int last_seated_ = 0;        // the client of the latest chair line
    int before_ = 0;             // the client seated before it, while its barber line may still come
    int dead_unwoken_ = 0;       // clients that never left the chair, with no barber line yet
    // With a fault, a client that stopped silently still counts inside, so a
    // crowd it seems to make is a breach only once enough of the others are
    // seen to be there after it: by line, how many more must show up.
    std::map<long, int> crowd_inside_, crowd_chair_;
};

// A whole log at once.
Verdict check_log(const std::vector<ParsedLine> &lines, bool ends_whole, int clients,
                  bool partial);

std::string describe(const Verdict &v, bool partial);

#endif
