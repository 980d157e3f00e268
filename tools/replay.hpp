// The shop replayed from its log, a line at a time: who is inside, in the
// queue and in the chair, and each client's visit with the lines that mark
// it. The check judges its rules on this account, the live view draws its
// status line from it and the picture cuts its bars from it, so the three
// cannot tell a run two ways.
#ifndef FRYZJER_REPLAY_HPP
#define FRYZJER_REPLAY_HPP

#include <deque>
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

enum Road { FRESH, GONE, INSIDE, SEATED, SERVED };

// One visit, by lines of the log (from 0; -1: none).
struct Visit {
    long serial = -1; // visits in the order they began
    int client = 0;
    Road state = FRESH;
    long order = -1; // among those who came in; -1: it never came in
    long in = -1, chair = -1, left = -1;
    long last = -1;    // its client's last line
    long barber = -1;  // its barber line
    bool late = false; // that line came after its goodbye
    bool stopped = false; // its last line is an error line: its road ends there
    // A visit that never ends is taken as gone when the chair next changes
    // hands after its last line (the kernel has then given its place back,
    // or the shop has moved on without it): that chair line. -1 while none
    // has come since; its client's next line makes it -1 again.
    long gone = -1;
};

// What the barber line did.
enum BarberTurn {
    GIVEN,    // to a client seated that had none (and the lines may have moved back)
    TO_DEAD,  // to a client that died in the chair earlier, unseen
    SECOND,   // every client seated has its line, the one in the chair too
    NOBODY,   // every client seated has its line, and the chair is empty
};

// A client whose barber line the line changed: the one it had (-1: none).
struct BarberChange {
    int client = 0;
    long was = -1;
    bool was_late = false;
};

// What one line did, for the rules to judge.
struct Step {
    Road was = FRESH;    // its client's state before it: a line that does not fit it moved nobody
    BarberTurn barber = GIVEN;
    int in_chair = 0;    // SECOND: the client in the chair
    std::vector<BarberChange> changed; // in chair order
};

// A coming in moves the shop as the log says, even a second one: a new
// visit (the rules call it a breach; the places show what it breaks). A
// client turned away after an earlier line is counted at the door alone; a
// chair line from outside the queue, or a goodbye from outside the chair,
// moves nobody. keep: every visit is also kept, for the picture; without it
// a client's latest visit alone, so a log of any length fits.
class Replay {
public:
    Replay(int clients, bool keep);
    Step feed(const ParsedLine &l);
    // The log has ended: served clients still owed a barber line lose it.
    std::vector<int> finish();

    int clients() const { return (int)cs_.size() - 1; }
    bool has(int client) const { return client >= 1 && client <= clients(); }
    // A client's latest visit; a fresh one where it has none.
    const Visit &visit(int client) const { return cs_[(size_t)client]; }
    // Every visit in the order they began (kept only when asked for).
    const std::vector<Visit> &visits() const { return all_; }

    long lines() const { return lines_; }
    int arrived() const { return arrived_; } // lines at the door, turned away or in
    int served() const { return served_; }
    int turned_away() const { return turned_away_; }
    int reached_chair() const { return reached_chair_; }
    int barber_lines() const { return barber_lines_; }
    int inside() const { return inside_; } // came in and not left, the chair included
    int seated() const { return seated_; }
    // Who the shop shows: those in the queue, by their order of coming in,
    // and the client in the chair (0: empty). A visit taken as gone after
    // its error line leaves them.
    const std::map<long, int> &waiting() const { return waiting_; }
    int chair() const;
    bool cutting() const; // the client in the chair has its barber line

private:
    bool open(const Visit &k) const { return k.state == INSIDE || k.state == SEATED; }
    void note(const Visit &k);
    void begin(int client);
    void end(Visit &k);
    void chair_changes(long at);
    void sit(Visit &k, long at);
    void give(Step &s, int client, long at);
    void move_back(Step &s, long at);
    BarberTurn barber(Step &s, long at);

    std::vector<Visit> cs_;
    bool keep_;
    std::vector<Visit> all_;
    long serials_ = 0;
    long lines_ = 0;
    int arrived_ = 0, served_ = 0, turned_away_ = 0, reached_chair_ = 0, barber_lines_ = 0;
    int inside_ = 0, seated_ = 0;
    long came_in_ = 0;
    std::map<long, int> waiting_;
    std::vector<int> since_chair_; // clients with a line since the last chair line
    std::vector<char> marked_;     // which clients since_chair_ holds
    std::vector<long> abandoned_;  // kept visits left open by a new one, since the last chair line
    int last_seated_ = 0;  // the client of the latest chair line
    std::deque<int> unmatched_; // clients seated and not known dead, with no barber line yet, in chair order
    std::deque<int> recent_;    // the latest clients seated, in chair order
    std::vector<int> given_up_; // unmatched clients seated too long ago for their line to move back
    int dead_unwoken_ = 0; // clients that never left the chair, with no barber line yet
};

#endif
