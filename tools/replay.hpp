// The shop replayed from its log, a line at a time: who is inside, in the
// queue and in the chair, and each client's visit with the lines that mark
// it. The check judges its rules on this account, the live view draws its
// status line from it and the picture cuts its bars from it, so the three
// cannot tell a run two ways.
#ifndef FRYZJER_REPLAY_HPP
#define FRYZJER_REPLAY_HPP

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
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

// The driver's steps, in the order in which they may fail (shop.hpp).
enum DriverStep : unsigned char { CREATING, FORKING, WAITING, REMOVING };

struct ParsedLine {
    LineKind kind;
    int client; // 0 where the line names none
    DriverStep step = CREATING; // PARENT_ERROR: the step that failed
};

ParsedLine parse_line(const std::string &line);
// The same of n bytes, without a copy.
ParsedLine parse_text(const char *s, size_t n);
// Where one of the shop's lines of a client or of the barber begins the n
// bytes at s, whole and with its line end: the length of that line, as
// parse_text reads it into p; else 0 (any other line, or one not yet
// whole), and p is left as it was.
size_t usual_line(const char *s, size_t n, ParsedLine &p);

enum Road : unsigned char { FRESH, GONE, INSIDE, SEATED, SERVED };

// A line of the log, from 0, or -1: kept in five bytes, so that a million
// clients' visits fit in 36 MiB, and still a log of 2^39 lines (some 3 TB).
class LineNo {
public:
    // cppcheck-suppress noExplicitConstructor ; it stands for a long
    LineNo(long v = -1) { set(v); }
    LineNo &operator=(long v)
    {
        set(v);
        return *this;
    }
    // Put together in registers: a word read over two narrower stores
    // waits for both to reach the cache, on every read.
    operator long() const
    {
        uint32_t low;
        memcpy(&low, p_, sizeof low);
        unsigned long u = low | (unsigned long)p_[4] << 32;
        return (long)(u << 24) >> 24;
    }

private:
    void set(long v)
    {
        uint32_t low = (uint32_t)v;
        memcpy(p_, &low, sizeof low);
        p_[4] = (unsigned char)((unsigned long)v >> 32);
    }
    unsigned char p_[5];
};

// Who waits, by their order of coming in: orders only grow, so the queue is
// a list in that order, a client who leaves it marked gone and the marks
// swept out once they are as many as those left, with no node per client.
class Queue {
public:
    // A client's number in four bytes with no alignment, so that an entry
    // takes nine.
    class Client {
    public:
        // cppcheck-suppress noExplicitConstructor ; it stands for an int
        Client(int c = 0) { memcpy(p_, &c, sizeof p_); }
        operator int() const
        {
            int c;
            memcpy(&c, p_, sizeof c);
            return c;
        }

    private:
        unsigned char p_[4];
    };
    struct Entry {
        LineNo first;  // order
        Client second; // client (0: gone)
    };
    class const_iterator {
    public:
        using At = std::deque<Entry>::const_iterator;
        const_iterator(At at, At end) : at_(at), end_(end) { skip(); }
        const Entry &operator*() const { return *at_; }
        const Entry *operator->() const { return &*at_; }
        const_iterator &operator++()
        {
            ++at_;
            skip();
            return *this;
        }
        bool operator==(const const_iterator &o) const { return at_ == o.at_; }
        bool operator!=(const const_iterator &o) const { return at_ != o.at_; }

    private:
        void skip()
        {
            while (at_ != end_ && at_->second == 0)
                ++at_;
        }
        At at_, end_;
    };
    const_iterator begin() const { return {e_.begin(), e_.end()}; }
    const_iterator end() const { return {e_.end(), e_.end()}; }
    size_t size() const { return live_; }
    bool empty() const { return live_ == 0; }
    void add(long order, int client)
    {
        e_.push_back({order, client});
        live_++;
    }
    void erase(long order);

private:
    std::deque<Entry> e_; // grows by pieces: a long queue is never copied whole
    size_t live_ = 0, gone_ = 0; // entries waiting, and marked gone
};

// Clients in a vector, taken from the front by moving its start; those
// taken are dropped once they are as many as those left, so each one is
// moved a bounded number of times.
class Fifo {
public:
    using const_iterator = std::vector<int>::const_iterator;
    const_iterator begin() const { return v_.begin() + (long)head_; }
    const_iterator end() const { return v_.end(); }
    bool empty() const { return head_ == v_.size(); }
    size_t size() const { return v_.size() - head_; }
    int front() const { return v_[head_]; }
    int back() const { return v_.back(); }
    void push_back(int c) { v_.push_back(c); }
    void pop_back()
    {
        v_.pop_back();
        if (empty())
            clear();
    }
    void pop_front()
    {
        if (++head_ == v_.size()) {
            clear();
        } else if (head_ >= 64 && 2 * head_ >= v_.size()) {
            v_.erase(v_.begin(), v_.begin() + (long)head_);
            head_ = 0;
        }
    }
    // The client's entry, if it has one.
    void erase(int c)
    {
        auto found = std::find(begin(), end(), c);
        if (found != end())
            v_.erase(found);
        if (empty())
            clear();
    }
    void clear()
    {
        v_.clear();
        head_ = 0;
    }

private:
    std::vector<int> v_;
    size_t head_ = 0;
};

// One visit, by lines of the log (from 0; -1: none).
struct Visit {
    Visit() : late(false), stopped(false), marked(false), stale(false) {}
    Road state = FRESH;
    // In one byte, as a million visits add up.
    bool late : 1;    // its barber line came after its goodbye
    bool stopped : 1; // its last line is an error line: its road ends there
    bool marked : 1;  // the replay's: a line since the last chair line
    bool stale : 1;   // the replay's: seated with no barber line, out of the latest chairs
    LineNo order = -1; // among those who came in; -1: it never came in
    LineNo in = -1, chair = -1, left = -1;
    LineNo last = -1;    // its client's last line
    LineNo barber = -1;  // its barber line
    // A visit that never ends is taken as gone when the chair next changes
    // hands after its last line (the kernel has then given its place back,
    // or the shop has moved on without it): that chair line. -1 while none
    // has come since; its client's next line makes it -1 again.
    LineNo gone = -1;
};

// A visit handed out by the replay, with its client.
struct Retired : Visit {
    Retired(const Visit &v, int c) : Visit(v), client(c) {}
    int client;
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
    // The clients whose lines a barber line changed, in chair order; the
    // replay's own, valid until its next line.
    struct Changes {
        const BarberChange *from = nullptr, *to = nullptr;
        const BarberChange *begin() const { return from; }
        const BarberChange *end() const { return to; }
        size_t size() const { return (size_t)(to - from); }
    } changed;
};

// A coming in moves the shop as the log says, even a second one: a new
// visit (the rules call it a breach; the places show what it breaks). A
// client turned away after an earlier line is counted at the door alone; a
// chair line from outside the queue, or a goodbye from outside the chair,
// moves nobody. It keeps a client's latest visit alone, so a log of any
// length fits, and only for the clients the log shows. keep: each visit a
// new one replaced, once its account is settled, is handed out (retired)
// for the picture; the latest ones it reads at the end.
class Replay {
public:
    Replay(int clients, bool keep);
    Step feed(const ParsedLine &l);
    // The log has ended: served clients still owed a barber line lose it.
    std::vector<int> finish();

    int clients() const { return clients_; }
    bool has(int client) const { return client >= 1 && client <= clients(); }
    // A client's latest visit; a fresh one where it has none.
    const Visit &visit(int client) const
    {
        return (size_t)client < seen_ ? block(client) : fresh_;
    }
    // The clients past this one have a fresh visit each.
    int accounted() const { return seen_ ? std::min((int)seen_ - 1, clients_) : 0; }
    // With keep: the visits settled since the last call, which the caller
    // takes out (they are no part of the shop's state); each one's account
    // no longer changes. Those left open by a new one wait for the next
    // chair line to be settled.
    std::vector<Retired> &retired() const { return retired_; }
    // Those the caller may take out as well, and settle itself: their
    // `gone` is the next chair line of a client of the run.
    std::vector<Retired> &abandoned() const { return abandoned_; }

    long lines() const { return lines_; }
    int arrived() const { return arrived_; } // lines at the door, turned away or in
    int served() const { return served_; }
    int turned_away() const { return turned_away_; }
    int barber_lines() const { return barber_lines_; }
    int inside() const { return inside_; } // came in and not left, the chair included
    int seated() const { return seated_; }
    // Who the shop shows: those in the queue, by their order of coming in,
    // and the client in the chair (0: empty). A visit taken as gone after
    // its error line leaves them.
    const Queue &waiting() const { return waiting_; }
    int chair() const;
    bool cutting() const; // the client in the chair has its barber line
    // The chair line of the first client seated too long ago to get a
    // barber line still (it is owed one at the end); -1: none yet.
    long first_given_up() const { return first_given_up_; }

private:
    bool open(const Visit &k) const { return k.state == INSIDE || k.state == SEATED; }
    void begin(int client);
    void end(Visit &k);
    void chair_changes(long at);
    void sit(int client, Visit &k, long at);
    void give(int client, long at);
    void move_back(long at);
    BarberTurn barber(Step &s, long at);

    // The client's visit; the account grows to it.
    Visit &at(int client) { return (size_t)client < seen_ ? block(client) : grow(client); }
    Visit &grow(int client);
    // Visits in blocks that never move, so the account grows without a copy.
    static const int BLOCK = 4096;
    Visit &block(int client) const { return cs_[(size_t)client / BLOCK][(size_t)client % BLOCK]; }

    int clients_;
    std::vector<std::unique_ptr<Visit[]>> cs_; // up to the highest client seen
    size_t seen_ = 0;
    Visit fresh_;
    bool keep_;
    mutable std::vector<Retired> retired_;
    long lines_ = 0;
    int arrived_ = 0, served_ = 0, turned_away_ = 0, barber_lines_ = 0;
    int inside_ = 0, seated_ = 0;
    long came_in_ = 0;
    Queue waiting_;
    std::deque<int> since_chair_; // clients with a line since the last chair line (marked)
    mutable std::vector<Retired> abandoned_; // with keep: visits left open by a new one, since the last chair line
    int last_seated_ = 0;  // the client of the latest chair line
    Fifo unmatched_; // of recent_, those not known dead, with no barber line yet, in chair order
    Fifo recent_;    // the latest clients seated, in chair order
    // Clients seated too long ago for their line to move back, with no
    // barber line: given up by a barber line before given_up_from_, waiting
    // for one from there on (stale_ of them, their visits marked stale).
    std::vector<int> given_up_;
    size_t given_up_from_ = 0;
    long stale_ = 0;
    LineNo first_given_up_ = -1;
    std::vector<BarberChange> changed_; // by the latest barber line
    int dead_unwoken_ = 0; // clients that never left the chair, with no barber line yet
};

#endif
