// The protocol check of a shop's log: what every run of the shop must show.
#ifndef FRYZJER_CHECK_HPP
#define FRYZJER_CHECK_HPP

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "replay.hpp"

// Clients back a door line may come in a run whose output kept its order:
// a fresh client not run for that many pauses, 100 s of the shop's time (a
// run at a hundred times the speed, its processes at the lowest priority
// beside four busy ones for each processor, held one back by 30). Past it,
// the check notes the order.
const long REORDERED_BACK = 50;

struct Verdict {
    long lines = 0;
    long crlf_lines = 0; // lines that ended in CR LF, read as plain line ends
    int served = 0;
    int turned_away = 0;
    int unfinished = 0; // came in but never left (a fault, or the log ends)
    int missing = 0;    // no line at all
    int errors = 0;     // error lines of any process
    int most_inside = 0;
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
    // The run ended before it finished: no violation but what the end of the
    // log explains (visits unfinished, clients yet to come, the error lines
    // and lost barber lines of the clients the end of the run interrupted,
    // a torn last line). early: how it ends, for the summary.
    bool ended_early = false;
    std::string early;
    // What the log cannot tell or the shop's timing does not explain: no
    // breach, each a line of the summary.
    std::vector<std::string> notes;
};

// 0: kept, 1: broken, 3: kept but for late barber lines, 4: kept up to
// where the log ends, early.
int exit_status(const Verdict &v);
// "kept", "broken", "kept but for late barber lines", or either kept one
// followed by ", up to line N, where the log ends early".
std::string verdict_text(const Verdict &v);

// The check of one log, fed a line at a time, judged on the shop's replay;
// it keeps a few numbers per client the log shows and none per line, so a
// log of any length fits (keep_visits: its replay also hands out each visit
// it settles, for the picture).
//
// clients: how many the run starts. partial: the run had a fault, so error
// lines are allowed, a client's road may stop early (it then counts as gone
// at its last line), clients may be missing, and the barber may have fewer
// lines than there were clients in the chair. Every other rule still holds.
class LogCheck {
public:
    LogCheck(int clients, bool partial, bool keep_visits = false);
    // One line of text without its "\n"; a "\r" before it is taken as part
    // of the line end. Returns the line as parsed.
    ParsedLine line(const std::string &text);
    ParsedLine line(const char *text, size_t n)
    {
        if (n > 0 && text[n - 1] == '\r') {
            v_.crlf_lines++;
            n--;
        }
        ParsedLine p = parse_text(text, n);
        feed(p);
        return p;
    }
    // The last line, without its line end: a torn one that begins a line
    // of the shop is where the log was cut (a full disk), no breach.
    ParsedLine last_line(const std::string &text);
    ParsedLine last_line(const char *text, size_t n);
    void feed(const ParsedLine &l);
    // ends_whole: the log's last line had its line end.
    Verdict finish(bool ends_whole);
    // The line (from 0) of the first finding so far that may be a fault at
    // the end, those the end decides included; -1: none.
    long first_finding() const;
    bool partial() const { return partial_; }
    // The shop as the log has told it so far.
    const Replay &shop() const { return shop_; }
    // The check's account of a client's time in the chair: the line of the
    // barber line it was given (from 1; 0: none).
    long barber_line(int client) const;

private:
    // What the end of the log finds of the clients: those who never came
    // (missing) and never finished (unfinished) are counted in the verdict.
    struct Tally {
        int open = 0; // neither served nor turned away
        int first_unfinished = 0, first_missing = 0;
        bool stray = false; // one missing before the last client seen
    };
    Tally tally();
    bool interrupted() const;
    bool run_ended_short() const;
    void breaches_at_end(const Tally &t, bool ends_whole, bool cut, const std::vector<int> &owed);
    std::string how_it_ends(const Tally &t, bool ends_whole, long end_errors, const std::vector<int> &owed) const;
    void add_notes();
    void sort_violations();
    void counts(Verdict &v) const;
    // what: the violation's words, given as text or as a function that
    // makes them, called only for a violation that is kept.
    bool keeps_next();
    void record(long at, const std::string &what);
    void violation(long at, const char *what)
    {
        if (keeps_next())
            record(at, what);
    }
    template <class F> void violation(long at, F what)
    {
        if (keeps_next())
            record(at, what());
    }
    void confirm(int client, long at);
    void entry(const ParsedLine &l, long at, Road was);
    void came_in(long at);
    void reached_chair(int client, long at);
    void judge(const ParsedLine &l, const Step &s, long at);
    void judge_barber(const Step &s, long at);
    void late(const BarberChange &c);
    void lost(int client);
    // A finding the end of the run may explain, worded only when kept.
    bool keeps_next_ending();
    template <class F> void ending(long at, F what)
    {
        if (keeps_next_ending())
            endings_.emplace_back(at, what());
    }
    bool went_on(int client) const { return (size_t)client < went_on_.size() && went_on_[(size_t)client]; }
    void note_overtaking(int client, long at);
    void arrival(int client, long at, Road was);
    void note_timing();
    void driver(DriverStep step, long at);

    bool partial_;
    Replay shop_;
    Verdict v_;
    long first_violation_, first_late_; // the lines (from 0) of the first kept; LONG_MAX: none
    long last_chair_order_ = -1; // came-in order of the last client seated after the burst
    int last_chair_client_ = 0;  // that client
    long overtaken_ = 0;         // clients seated after one that came in after them
    std::string first_overtaken_;
    long late_burst_ = 0;        // clients of the first burst at the door after a paced one
    std::string first_late_burst_;
    // Door lines after the burst, which come in the clients' order: the
    // highest client at the door so far and its line, the clients whose
    // door line came before an earlier client's, and the most clients back.
    int last_door_ = 0;
    long last_door_line_ = -1;
    long reordered_ = 0, reordered_back_ = 0;
    std::string first_reordered_;
    // Clients at the door not yet passed by an earlier one, rising: runs of
    // consecutive numbers (first, last), so a run in order keeps one.
    std::vector<std::pair<int, int>> ahead_;
    // The driver's error lines, each step's at most once and in their
    // order: the first ends the run.
    std::vector<std::pair<long, DriverStep>> driver_;
    bool after_creating_ = false; // the sets were never made: no line may follow
    // The end of a run: from the first error line on, the sets may be gone.
    // Findings it may explain wait here for the end of the log: every client
    // with a line after it that is neither an error line nor a turned-away
    // one (the door fails into that) must end in an error line or stay
    // unfinished, or the shop went on and they are violations after all.
    long first_error_ = -1;
    std::vector<bool> went_on_; // by client, up to the highest one with such a line after the first error line
    std::vector<std::pair<long, std::string>> endings_; // the first few, in line order
    long ending_count_ = 0;
    bool torn_prefix_ = false; // the last line was torn inside a line of the shop
    int last_client_ = 0;        // the highest client with a line
    int first_paced_ = 0;        // the first client after the burst to print a line
    // With a fault, a client that stopped silently still counts inside, so a
    // crowd it seems to make is a breach only once enough of the others are
    // seen to be there after it: by line, how many more must show up.
    // A crowd's line and how many more it needs, in five bytes: a line of
    // 2^37 lines at the most (over 5 TB of log).
    class Crowd {
    public:
        Crowd(long at, int need) { set((unsigned long)at << 3 | (unsigned)need); }
        long at() const { return (long)(get() >> 3); }
        int need() const { return (int)(get() & 7); }
        // Returns how many more it needs.
        int one_fewer()
        {
            set(get() - 1);
            return need();
        }

    private:
        // As LineNo: put together in registers.
        unsigned long get() const
        {
            uint32_t low;
            memcpy(&low, p_, sizeof low);
            return low | (unsigned long)p_[4] << 32;
        }
        void set(unsigned long u)
        {
            uint32_t low = (uint32_t)u;
            memcpy(p_, &low, sizeof low);
            p_[4] = (unsigned char)(u >> 32);
        }
        unsigned char p_[5];
    };
    static_assert(PLACES < 8, "a crowd's need in three bits");
    std::deque<Crowd> crowd_inside_, crowd_chair_; // by line
};

// A whole log at once.
Verdict check_log(const std::vector<ParsedLine> &lines, bool ends_whole, int clients,
                  bool partial);

std::string describe(const Verdict &v, bool partial);

#endif
