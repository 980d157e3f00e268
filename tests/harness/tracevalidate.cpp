// Replays a traced whole run (the shim's SHIM_TRACE_DIR with shoprun's
// statuses) through an executable form of the steps of model/fryzjer.pml,
// and accepts it only when it is a behaviour of the model: the four sets,
// the kernel's undo per process and member, the barber's take-or-block and
// the wake-up handed over inside the giver's call, every process's end with
// its undo, a removed set's answers, the model's ghost variables and every
// one of its assertions, with spin's texts.
//   tracevalidate [OPTIONS] TRACE_DIR
//   tracevalidate [OPTIONS] --model RUN   a run the model printed (spin -T:
//                        its "@@ PROCESS CALL" lines), stamps its order
//   tracevalidate --assertion NAME --clients N   spin's text of the model's
//                        assertion NAME in a model of N clients (model/check.sh
//                        expects its errors so)
// Options mirror the model's settings:
//   --timing both|haircut|arrival|none  the timing assumptions (default both)
//   --timed              a broken timing assumption rejects the run (by
//                        default it is reported and the run searched again
//                        without it)
//   --deaths N           at most N clients die (default: any number)
//   --eintr N            at most N interrupted waits of the barber (default any)
//   --no-interrupt       the parent may not remove the sets before its final wait
//   --prefix             the run may stop anywhere (a trail cut at its error)
//   --max-states N       give up after N states of the search (default 4000000)
// Exit 0: a behaviour of the model (a broken timing assumption is told
// first); 1: not (the deepest point reached is printed), or a run outside
// the model's scope (a fault injected in a call other than a fork or a line, the
// barber killed while the shop goes on); 2: a usage error or an unreadable
// trace.
//
// The order of calls: a stamp is taken after its call returns (a sleep's as
// it begins), so a call's effect lies between its process's previous stamp
// and its own. The search places calls in stamp order within those windows,
// depth first, remembering the states it has seen; a step no other process
// can observe is taken at once, without branching.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "shop.hpp"
#include "fault_site.h"
#include "trace_reader.h"

namespace {

const long long INF = INT64_MAX / 4;

// The sets by their role in the model, numbered as a trace numbers them.
const int SET_QUEUE = SET_SemPoczekalnia + 1, SET_PLACES = SET_SemPojemnoscPoczekalni + 1,
          SET_WAKEUPS = SET_SemGolibroda + 1, SET_REGISTERED = SET_SemProcesy + 1;
static_assert(NSETS == 4, "the model's four sets: a slot each below (USUN1...)");
// The barber's process, by its place among them (the processes are in
// ordinal order).
const size_t BARBER = BARBER_ORDINAL;

enum Kind {
    START,    // the child's first moment: after its fork
    LOCAL,    // a print, a sleep, a set made: nobody else sees it
    SETVAL,   // a member's first value
    FORK,     // the parent forks process .o
    SEMOP,    // one operation on one member
    EINTR_OP, // a client's or the parent's wait woken and made again: no step of the model
    BEGIN,    // the barber's wait taking a waiting wake-up, or blocking
    BYE,      // the client's goodbye line
    HAIRCUT_END, // the end of sleep(3): the haircut's timing
    BARBER_LINE, // the barber's line
    PRINT_FAILED, // a line that could not be written: the process ends
    RMID,     // the parent removes a set
    END,      // the process ends (or dies): the kernel applies its undo
};

struct Step {
    Kind kind;
    long long lo, hi; // the window: after lo, at or before hi
    int line;         // the trace's line (0-based), -1 for a step it cannot show
    int set = 0, member = 0, op = 0, o = 0;
    bool undo = false, nowait = false;
    int result = 0; // 0, or the errno of a failed call
    bool optional = false; // may not have come yet where a run is cut short
    // A call a killed process may have made after its last stamp: killed
    // between the call's return and its stamp, it left no line of it. The
    // search takes it or leaves it out (with the steps it brings: `with`).
    bool untraced = false;
    int with = 0;
    std::string status; // END
};

Step step(Kind kind, long long lo, long long hi, int line)
{
    Step s{};
    s.kind = kind;
    s.lo = lo;
    s.hi = hi;
    s.line = line;
    return s;
}

struct Proc {
    long ordinal = 0, pid = 0;
    Trace trace;
    std::vector<Step> steps;
};

// The model's settings.
struct Settings {
    bool haircut = true, arrival = true, timed = false, interrupt = true, prefix = false;
    // The barber's line may come after its client has left: the search
    // again without the haircut's timing, once a run has broken it.
    bool late_lines = false;
    bool model_run = false;
    long deaths = -1, eintr = -1; // -1: any number
    long max_states = 4000000;
};

// The state: one array of slots, every write journaled so that the search
// backtracks by undoing writes; its hash kept as the xor of every slot's.
// States seen are remembered by that 64-bit hash alone (a collision, which
// would skip a state, is about as likely as 1 in 10^12 per run).
enum GlobalSlot {
    POZ0, // the queue's positions, POSITIONS of them
    MIEJSCA = POZ0 + POSITIONS, BUDZIK, PROCESY, // the other sets, by the model's names
    USUN1, USUN2, USUN3, USUN4, // set removed, by its number
    CZEKA, PRZERWY, WSRODKU, NAFOTELU, FOTELKTO, BILETY, OSTATNI, WESZLI, DOFOTELA, OBSLUZENI,
    ODESLANI, CIECIA, DANE, WZIETE, STRZYZONY, ZOSTALY, ZMARLI, ZMWDRODZE, ZMPRZEDFOTELEM,
    REJESTRACJE, ODESZLI, PRZERWANE, GOLIBRODA_SKONCZYL, DEPTH,
    BUDZACY, // who gave each waiting wake-up, oldest first (ordinal - 1)
    NBUDZACY = 64,
    GLOBALS = BUDZACY + NBUDZACY
};
// Per process.
enum ProcSlot {
    IDX, FORKED, WEWNATRZ, FOTEL, DOSZEDL, ZAREJ, SKONCZYL, ZMARL, OBUDZIL, BILET, TRZYMA, RMPREV,
    ENDED, U0, // the queue's undo, a slot per position, then places, wake-ups, registered
    UM = U0 + POSITIONS, UG, UP, PSLOTS
};
// The model's usunK, usunM, usunG, usunP.
const int USUN_K = USUN1 + SET_QUEUE - 1, USUN_M = USUN1 + SET_PLACES - 1, USUN_G = USUN1 + SET_WAKEUPS - 1,
          USUN_P = USUN1 + SET_REGISTERED - 1;
// A client's bit in TRZYMA for its place; the positions' are 0 to CHAIR.
const int PLACE_HELD = 1 << POSITIONS;

uint64_t mix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

struct State {
    std::vector<int> s;
    std::vector<std::pair<int, int>> journal;
    uint64_t hash = 0;
    // Told of every change, backtracking included (the search's index of
    // the processes' next steps follows it).
    void (*changed)(void *, int slot) = nullptr;
    void *whom = nullptr;
    uint64_t z(int slot, int v) const { return mix(((uint64_t)slot << 32) ^ (uint32_t)v); }
    void init(size_t n)
    {
        s.assign(n, 0);
        hash = 0;
        for (size_t i = 0; i < n; i++)
            hash ^= z((int)i, 0);
    }
    int operator[](int i) const { return s[(size_t)i]; }
    void set(int i, int v)
    {
        int old = s[(size_t)i];
        if (old == v)
            return;
        journal.push_back({i, old});
        hash ^= z(i, old) ^ z(i, v);
        s[(size_t)i] = v;
        if (changed)
            changed(whom, i);
    }
    void add(int i, int d) { set(i, s[(size_t)i] + d); }
    void revert(size_t mark)
    {
        while (journal.size() > mark) {
            auto [i, old] = journal.back();
            journal.pop_back();
            hash ^= z(i, s[(size_t)i]) ^ z(i, old);
            s[(size_t)i] = old;
            if (changed)
                changed(whom, i);
        }
    }
};

// Why a step cannot be taken where it stands: a guard of the model's (the
// step waits), an assertion of the model's (the model flags the state), or
// a timing assumption.
struct Refusal {
    enum What { NONE, GUARD, ASSERTION, TIMING } kind = NONE;
    std::string why;
    // It stands on the process's own state alone, which no order of the
    // other processes' calls changes: the run is no behaviour of the model.
    bool final = false;
    explicit operator bool() const { return kind != NONE; }
};
Refusal final(Refusal r)
{
    r.final = true;
    return r;
}
Refusal guard(const std::string &w) { return {Refusal::GUARD, w}; }
Refusal assertion(const std::string &w) { return {Refusal::ASSERTION, "assertion violated " + w}; }
Refusal timing(const std::string &w) { return {Refusal::TIMING, w}; }

// spin's text of each of the model's assertions that the validator checks,
// by a name, for a model of CLIENTS clients: what spin prints when one
// fails ("assertion violated TEXT"), and what model/check.sh expects of
// the checks that must fail on one.
std::map<std::string, std::string> spin_texts(int clients)
{
    auto n = [](int v) { return std::to_string(v); };
    auto both = [](const std::string &a, const std::string &b) { return "(" + a + "&&" + b + ")"; };
    const std::string N = n(clients), chair_start = n(SETS[SET_SemPoczekalnia].start);
    // The model's KAZDA: the positions' terms one after the other.
    std::string teardown = both("(wsrodku==0)", "(miejsca==" + n(PLACES) + ")");
    std::string undo = both(both("(uBudzik[i]==0)", "(uMiejsca[i]==0)"), "(uProcesy[i]==0)");
    for (int k = 0; k < POSITIONS; k++) {
        teardown = both(teardown, "(poz[" + n(k) + "]==1)");
        undo = both(undo, "(uPoz[((i*" + n(POSITIONS) + ")+" + n(k) + ")]==0)");
    }
    std::map<std::string, std::string> t = {
        {"places", "(usun[" + n(SET_PLACES) + "]||((miejsca+wsrodku)==" + n(PLACES) + "))"},
        {"failed", "przerwane"},
        {"one_in_chair", "(naFotelu<=1)"},
        {"in_order", "(bilet>ostatniBilet)"},
        {"behind_free", "(poz[(k-1)]<=1)"},
        {"taken_free", "(poz[k]<=1)"},
        {"chair_free", "(poz[" + n(CHAIR) + "]<=" + chair_start + ")"},
        {"from_chair", "fotel"},
        {"waiting_bound", "(budzik<=zmarli)"},
        {"lines_taken", "(ciecia<=wziete)"},
        {"cut_in_chair", "((strzyzony>0)&&((fotelKto==strzyzony)||martwy[(strzyzony-1)]))"},
        {"bye", "(obudzil&&fotel)"},
        {"barber_end", "(przerwane||((ciecia+zostaly)==dane))"},
        {"nothing_to_undo", undo},
        {"undone_free", "(usun[" + n(SET_QUEUE) + "]||(poz[k]<=" + chair_start + "))"},
        {"teardown_left", "(odeszli==" + N + ")"},
        {"teardown_counted", "(((obsluzeni+odeslani)+zmarliWDrodze)==" + N + ")"},
        {"teardown_reached", "(weszli==(doFotela+zmarliPrzedFotelem))"},
        {"teardown_free", teardown},
        {"teardown_lines", "(((ciecia+( ((strzyzony>0)) ? (1) : (0) ))+budzik)==dane)"},
        {"none_left", "((zmarli>0)||(budzik==0))"},
        {"left_by_dead", "martwy[(budzacy[j]-1)]"},
    };
    // A success on a removed set: removed.S for set S.
    for (int set = 1; set <= NSETS; set++)
        t["removed." + n(set)] = "!(usun[" + n(set) + "])";
    return t;
}

// What each of those assertions says, in words, told after spin's text.
std::map<std::string, std::string> spin_words()
{
    std::string P = std::to_string(PLACES);
    std::map<std::string, std::string> t = {
        {"places", "the free places and the clients inside make " + P + " no more, while the set is there"},
        {"failed", "a call failed in a run whose sets were not removed under it"},
        {"one_in_chair", "two clients in the chair at once"},
        {"in_order", "a client reached the chair before one that took the queue's first position earlier"},
        {"behind_free", "a position let go that was free already"},
        {"taken_free", "the chair let go before the barber was woken, and free already"},
        {"chair_free", "the chair let go that was free already"},
        {"from_chair", "a wake-up given by a client not in the chair"},
        {"waiting_bound", "more wake-ups waiting than the dead clients leave behind"},
        {"lines_taken", "more barber lines than wake-ups taken"},
        {"cut_in_chair", "a barber line whose client is no longer in the chair, nor dead"},
        {"bye", "a goodbye from a client that has not woken the barber from the chair"},
        {"barber_end", "the barber ended with wake-ups neither cut nor left waiting"},
        {"nothing_to_undo", "a client ended normally still holding what the kernel must give back"},
        {"undone_free", "the kernel's undo left a position above free"},
        {"teardown_left", "the final wait returned before every client had ended"},
        {"teardown_counted", "the served, the turned away and the dead before the chair are not every client"},
        {"teardown_reached", "a client came in that neither reached the chair nor died before it"},
        {"teardown_free", "the shop not empty at the final wait: a client inside, a place or a position taken"},
        {"teardown_lines", "the barber's lines, a haircut under way and the wake-ups waiting are not the wake-ups given"},
        {"none_left", "a wake-up left waiting, and no client died"},
        {"left_by_dead", "a wake-up left waiting by a client that did not die"},
    };
    for (int set = 1; set <= NSETS; set++)
        t["removed." + std::to_string(set)] = std::string("a call succeeded on the removed set ") + site_sets[set];
    return t;
}

// The sets as the fault sites name them.
const char *const *const set_name = site_sets;

struct Validator {
    Settings cfg;
    std::vector<Proc> procs;
    int clients = 0;
    bool interrupted = false; // the parent removed the sets before its final wait
    bool stuck = false;       // killed at the harness's deadline: the run never ended
    State st;
    std::unordered_set<uint64_t> seen;
    long states = 0;
    std::map<std::string, std::string> texts; // spin_texts for the run's clients
    std::map<std::string, std::string> words = spin_words();
    Refusal asserts(const std::string &name, const std::string &which = "") const
    {
        return assertion(texts.at(name) + ": " + (which.empty() ? words.at(name) : which));
    }

    int P(size_t p, int slot) const { return GLOBALS + (int)p * PSLOTS + slot; }
    int g(int slot) const { return st[slot]; }
    int pv(size_t p, int slot) const { return st[P(p, slot)]; }
    int sem_slot(int set, int member) const
    {
        return set == SET_QUEUE ? POZ0 + member : set == SET_PLACES ? MIEJSCA : set == SET_WAKEUPS ? BUDZIK : PROCESY;
    }
    int undo_slot(size_t p, int set, int member) const
    {
        return P(p, set == SET_QUEUE ? U0 + member : set == SET_PLACES ? UM : set == SET_WAKEUPS ? UG : UP);
    }
    std::string role(size_t p) const
    {
        long o = procs[p].ordinal;
        return o == PARENT_ORDINAL   ? "parent"
               : o == BARBER_ORDINAL ? "barber"
                                     : "client " + std::to_string(ordinal_client(o));
    }
    const Step *next(size_t p) const
    {
        int i = pv(p, IDX);
        return i < (int)procs[p].steps.size() ? &procs[p].steps[(size_t)i] : nullptr;
    }
    long long next_hi(size_t p) const
    {
        const Step *s = next(p);
        return s ? s->hi : INF + 1;
    }

    // ---- building the steps from the traces ----

    std::string outside; // why the run lies outside the model, if it does
    long long removed_at[NSETS + 1]; // the stamp of each set's removal

    int errno_of(const Line &l) const
    {
        if (!l.failed())
            return 0;
        std::string e = l.err();
        return e == "EAGAIN" ? EAGAIN : e == "EIDRM" ? EIDRM : e == "EINVAL" ? EINVAL : e == "EINTR" ? EINTR : -1;
    }

    void build(Proc &pr)
    {
        const auto &L = pr.trace.lines;
        long long prev = 0;
        const std::string bye_tail = std::string(": ") + TEXT_LEFT + "\\n";
        const std::string barber_text = std::string("print ") + TEXT_BARBER + "\\n";
        for (size_t i = 0; i < L.size(); i++) {
            const Line &l = L[i];
            Step s = step(LOCAL, prev, l.ns, (int)i);
            std::string k = l.call.substr(0, l.call.find(' '));
            if (l.call == "start") {
                s.kind = START;
            } else if (l.call == "cut") {
                outside = "process " + std::to_string(pr.ordinal) + "'s trace was cut";
                return;
            } else if (k == "sleep") {
                pr.steps.push_back(s);
                prev = l.ns;
                // A client killed in its haircut dies in place of its end.
                bool killed = pr.trace.status.compare(0, 7, "signal_") == 0;
                if (pr.ordinal > BARBER_ORDINAL && l.call == "sleep " + std::to_string(HAIRCUT) &&
                    !(killed && i + 1 == L.size())) {
                    Step e = step(HAIRCUT_END, l.ns, i + 1 < L.size() ? L[i + 1].ns : INF, -1);
                    pr.steps.push_back(e);
                }
                continue;
            } else if (k == "print") {
                if (l.failed())
                    s.kind = PRINT_FAILED;
                else if (pr.ordinal == BARBER_ORDINAL && l.call == barber_text)
                    s.kind = BARBER_LINE;
                else if (pr.ordinal > BARBER_ORDINAL &&
                         l.call == "print " + std::to_string(ordinal_client(pr.ordinal)) + bye_tail)
                    s.kind = BYE;
            } else if (k == "semget") {
                if (l.failed())
                    outside = "a set was not made (" + l.call + " = " + l.result + ")";
            } else if (k == "setval") {
                s.kind = SETVAL;
                if (sscanf(l.call.c_str(), "setval %d %d %d", &s.set, &s.member, &s.op) != 3 || l.failed())
                    outside = "a member was not set (" + l.call + " = " + l.result + ")";
            } else if (k == "fork") {
                // A fork that failed makes no process: the run has as many
                // clients as were forked, and the parent goes on to its end.
                s.kind = l.failed() ? LOCAL : FORK;
                s.o = atoi(l.result.c_str());
            } else if (k == "rmid") {
                s.kind = RMID;
                sscanf(l.call.c_str(), "rmid %d", &s.set);
                // Failed for real (a fault injected there is outside the
                // model already): a refusal of the step, so that the calls
                // that met the set gone before it are told first.
                s.result = l.failed() ? (errno_of(l) ? errno_of(l) : -1) : 0;
            } else if (k == "semop") {
                char flags[32] = "";
                int n = 0;
                if (sscanf(l.call.c_str(), "semop %d %d %d %d %31s", &s.set, &n, &s.member, &s.op, flags) != 5 ||
                    n != 1 || s.set < 1 || s.set > NSETS || s.member < 0 || s.member > (s.set == SET_QUEUE ? CHAIR : 0)) {
                    outside = "process " + std::to_string(pr.ordinal) + ": a call the model has no step for: " +
                              l.call;
                    return;
                }
                s.kind = SEMOP;
                s.undo = strstr(flags, "UNDO") != nullptr;
                s.nowait = strstr(flags, "NOWAIT") != nullptr;
                s.result = errno_of(l);
                if (s.result == EINTR && pr.ordinal != BARBER_ORDINAL)
                    s.kind = EINTR_OP;
                else if (pr.ordinal == BARBER_ORDINAL && s.set == SET_WAKEUPS && s.op == -1) {
                    Step b = s;
                    b.kind = BEGIN;
                    pr.steps.push_back(b);
                }
            } else {
                outside = "process " + std::to_string(pr.ordinal) + ": a call the model has no step for: " + l.call;
                return;
            }
            pr.steps.push_back(s);
            prev = l.ns;
        }
        // Cut short, the model's barber may have begun its next wait, which
        // prints nothing until it returns.
        if (cfg.prefix && pr.ordinal == BARBER_ORDINAL && pr.trace.status == "none" &&
            (pr.steps.empty() || pr.steps.back().kind != BEGIN)) {
            Step b = step(BEGIN, prev, INF, -1);
            b.set = SET_WAKEUPS;
            b.op = -1;
            b.undo = true;
            b.optional = true;
            pr.steps.push_back(b);
        }
        // Killed, a process may have made one call more than its trace shows,
        // one that another may have seen before the undo: a client's wake-up
        // after its chair line (it has no undo), the barber's next take.
        if (pr.ordinal != 0 && pr.trace.status.compare(0, 7, "signal_") == 0 && !pr.steps.empty()) {
            const Step &last = pr.steps.back();
            const std::string chair = "print " + std::to_string(ordinal_client(pr.ordinal)) + ": " + TEXT_IN_CHAIR + "\\n";
            if (pr.ordinal > BARBER_ORDINAL && last.line >= 0 && L[(size_t)last.line].call == chair) {
                Step w = step(SEMOP, prev, INF, -1);
                w.set = SET_WAKEUPS;
                w.op = 1;
                w.untraced = true;
                pr.steps.push_back(w);
            } else if (pr.ordinal == BARBER_ORDINAL && (last.kind == BARBER_LINE || last.kind == START)) {
                Step b = step(BEGIN, prev, INF, -1);
                b.set = SET_WAKEUPS;
                b.op = -1;
                b.undo = true;
                b.untraced = true;
                b.with = 1;
                Step t = b;
                t.kind = SEMOP;
                t.untraced = false;
                t.with = 0;
                pr.steps.push_back(b);
                pr.steps.push_back(t);
            }
        }
        if (pr.ordinal != 0 && pr.trace.status != "none") {
            Step e = step(END, prev, INF, -1);
            e.status = pr.trace.status;
            pr.steps.push_back(e);
        }
    }

    // Sets up the processes, in ordinal order, the state and the scope.
    bool prepare()
    {
        std::sort(procs.begin(), procs.end(), [](const Proc &a, const Proc &b) { return a.ordinal < b.ordinal; });
        for (size_t i = 0; i < procs.size(); i++)
            if (procs[i].ordinal != (long)i) {
                outside = "no trace of process " + std::to_string(i);
                return false;
            }
        if (procs.empty()) {
            outside = "no parent";
            return false;
        }
        for (auto &pr : procs) {
            build(pr);
            if (!outside.empty())
                return false;
        }
        // Each set's removal by its stamp (none: never removed).
        for (int k = 0; k <= NSETS; k++)
            removed_at[k] = INF;
        for (const Step &st0 : procs[0].steps)
            if (st0.kind == RMID && st0.set >= 1 && st0.set <= NSETS)
                removed_at[st0.set] = std::min(removed_at[st0.set], st0.hi);
        // With the barber's fork failed there is the parent alone.
        clients = std::max(0, (int)procs.size() - 1 - BARBER_ORDINAL);
        texts = spin_texts(clients);
        // Interrupted: the sets go without the final wait's success before.
        bool waited = false;
        const std::string wait_call = "semop " + std::to_string(SET_REGISTERED) + " 1 0 +0 UNDO";
        for (auto &l : procs[0].trace.lines) {
            if (l.call == wait_call && !l.failed())
                waited = true;
            if (l.call.compare(0, 5, "rmid ") == 0) {
                interrupted = !waited;
                break;
            }
        }
        // The model's barber never dies; killed with the rest of the group on
        // an interruption, its end is taken as a death.
        // A line it could not write ends it too, its status telling the error.
        if (procs.size() <= BARBER)
            return true;
        const Proc &barber = procs[BARBER];
        const std::string &b = barber.trace.status;
        bool print_failed = !barber.steps.empty() && barber.steps.back().kind == END && barber.steps.size() >= 2 &&
                            barber.steps[barber.steps.size() - 2].kind == PRINT_FAILED;
        if (b != "exit_0" && b != "none" &&
            !(interrupted && (b.compare(0, 7, "signal_") == 0 ||
                              (print_failed && b.compare(0, 5, "exit_") == 0 && atoi(b.c_str() + 5) > OUTPUT_FAILED))))
            outside = "the barber ended " + b + " in a run that was not interrupted: the model's barber never dies";
        return outside.empty();
    }

    void reset()
    {
        st.init(GLOBALS + procs.size() * PSLOTS);
        st.journal.clear();
        seen.clear();
        by_hi.clear();
        by_lo.clear();
        keys.assign(procs.size(), Keys{});
        to_come = 0;
        st.whom = this;
        st.changed = [](void *v, int slot) {
            if (slot < GLOBALS)
                return;
            int k = (slot - GLOBALS) % PSLOTS;
            if (k == IDX || k == FORKED)
                static_cast<Validator *>(v)->reindex((size_t)((slot - GLOBALS) / PSLOTS));
        };
        for (size_t p = 0; p < procs.size(); p++)
            reindex(p);
        st.set(P(0, FORKED), 1);
    }

    // The processes with a step to come, by its window, kept as their
    // places on the road (IDX) and forks change, backtracking included: a
    // step is scanned only when its window may open before the earliest
    // stamp among the others' next steps, so a step costs what the
    // processes at the frontier make, not the whole run's.
    struct Keys {
        bool hi = false, lo = false, to_come = false;
        long long at_hi = 0, at_lo = 0;
    };
    std::vector<Keys> keys;
    std::set<std::pair<long long, size_t>> by_hi; // every process with a step to come
    std::set<std::pair<long long, size_t>> by_lo; // those of them forked
    long to_come = 0; // processes with a step to come that is not optional
    void reindex(size_t p)
    {
        Keys &k = keys[p];
        if (k.hi)
            by_hi.erase({k.at_hi, p});
        if (k.lo)
            by_lo.erase({k.at_lo, p});
        to_come -= k.to_come;
        k = Keys{};
        const Step *s = next(p);
        if (!s)
            return;
        k.hi = true;
        k.at_hi = s->hi;
        by_hi.insert({s->hi, p});
        if (pv(p, FORKED)) {
            k.lo = true;
            k.at_lo = s->lo;
            by_lo.insert({s->lo, p});
        }
        k.to_come = !s->optional;
        to_come += k.to_come;
    }

    // ---- the steps' effects ----

    bool holds_nothing(size_t p) const { return pv(p, TRZYMA) == 0; }

    // PLACES: free places plus clients inside make PLACES while the set exists.
    Refusal places() const
    {
        if (!g(USUN_M) && g(MIEJSCA) + g(WSRODKU) != PLACES)
            return asserts("places");
        return {};
    }

    // A client has let go of its place and every position: it has left.
    Refusal left(size_t p)
    {
        if (!pv(p, WEWNATRZ) || !holds_nothing(p))
            return {};
        st.add(WSRODKU, -1);
        st.set(P(p, WEWNATRZ), 0);
        return places();
    }

    Refusal failed_op()
    {
        if (!g(PRZERWANE))
            return asserts("failed");
        return {};
    }

    // The kernel's answer to an operation, as the model gives it; the
    // operation's effect on the set and the undo when it succeeds.
    Refusal semop(size_t p, const Step &s)
    {
        int sem = sem_slot(s.set, s.member), gone = g(USUN1 + s.set - 1);
        int v = g(sem);
        std::string name = std::string(set_name[s.set]) + (s.set == SET_QUEUE ? "[" + std::to_string(s.member) + "]" : "");
        if (s.result == 0) {
            if (gone)
                return asserts("removed." + std::to_string(s.set));
            if (s.op < 0 && v == 0)
                return guard(name + " is 0: the decrement blocks");
            if (s.op == 0 && v != 0)
                return guard(name + " is " + std::to_string(v) + ": the wait for zero blocks");
            st.set(sem, v + s.op);
            if (s.undo)
                st.add(undo_slot(p, s.set, s.member), -s.op);
            return {};
        }
        switch (s.result) {
        case EAGAIN:
            if (!s.nowait)
                return guard("EAGAIN from an operation without IPC_NOWAIT");
            if (gone)
                return guard(std::string("EAGAIN from the removed set ") + set_name[s.set]);
            if (v != 0)
                return guard(name + " is " + std::to_string(v) + ": the decrement without waiting succeeds");
            return {};
        case EINVAL:
            if (!gone)
                return guard(std::string("EINVAL while the set ") + set_name[s.set] + " is there");
            // The model answers EIDRM to any call that would block on a
            // removed set; the kernel EINVAL to one made after the removal,
            // which a real call may always have been.
            if (cfg.model_run && ((s.op < 0 && v == 0) || (s.op == 0 && v != 0)) && !s.nowait)
                return guard(std::string("EINVAL where the model answers EIDRM: ") + name + " would block");
            return {};
        case EIDRM:
            if (!gone)
                return guard(std::string("EIDRM while the set ") + set_name[s.set] + " is there");
            // The model answers EIDRM to any call that would block on a
            // removed set; the kernel to one made before the removal: a
            // waiter blocked at it, or any call that met the set while it
            // was being removed.
            if (cfg.model_run && ((s.op < 0 && v != 0) || (s.op == 0 && v == 0) || s.op > 0 || s.nowait))
                return guard(std::string("EIDRM to a call that would not have blocked on ") + name);
            // Made after the removal: begun once the removal was placed
            // (its step before came after it), or once the removal's stamp
            // was taken (its process's stamp before is later).
            if (!cfg.model_run && ((pv(p, RMPREV) >> s.set & 1) || s.lo > removed_at[s.set]))
                return guard(std::string("EIDRM to a call made after the set ") + set_name[s.set] +
                             " was removed (EIDRM goes to a waiter blocked at the removal, EINVAL after)");
            return {};
        default:
            return guard("a failure the model has no step for");
        }
    }

    // The client's semaphore operations, by what each is in its role.
    Refusal client_semop(size_t p, const Step &s)
    {
        if (s.set == SET_WAKEUPS && s.op == 1)
            return wake_up(p, s);
        if (Refusal r = semop(p, s))
            return r;
        bool ok = s.result == 0;
        int k = s.member;
        // A decrement without waiting that finds 0 is no failure.
        if (!ok && s.result != EAGAIN) {
            if (Refusal r = failed_op())
                return r;
        }
        if (s.set == SET_REGISTERED && s.op == 1) { // registration
            if (ok) {
                st.add(REJESTRACJE, 1);
                st.set(P(p, ZAREJ), 1);
            }
        } else if (s.set == SET_PLACES && s.op == -1) { // the entry
            if (ok) {
                st.set(P(p, WEWNATRZ), 1);
                st.set(P(p, TRZYMA), pv(p, TRZYMA) | PLACE_HELD);
                st.add(WSRODKU, 1);
                st.add(WESZLI, 1);
                return places();
            }
            st.add(ODESLANI, 1); // turned away (the model counts a removed set so too)
            st.set(P(p, SKONCZYL), 1);
        } else if (s.set == SET_QUEUE && s.op == -1 && ok) { // a position taken
            st.set(P(p, TRZYMA), pv(p, TRZYMA) | 1 << k);
            if (k == 0) {
                st.add(BILETY, 1);
                st.set(P(p, BILET), g(BILETY));
            } else if (k == CHAIR) {
                st.set(P(p, FOTEL), 1);
                st.set(P(p, DOSZEDL), 1);
                st.add(NAFOTELU, 1);
                st.add(DOFOTELA, 1);
                st.set(FOTELKTO, (int)ordinal_client(procs[p].ordinal));
                if (g(NAFOTELU) > 1)
                    return asserts("one_in_chair");
                if (!(pv(p, BILET) > g(OSTATNI)))
                    return asserts("in_order");
                st.set(OSTATNI, pv(p, BILET));
            }
        } else if (s.set == SET_QUEUE && s.op == 1 && ok) { // a position let go
            st.set(P(p, TRZYMA), pv(p, TRZYMA) & ~(1 << k));
            // The position behind, hand over hand; the chair once the
            // barber is woken.
            if (k < CHAIR || !pv(p, OBUDZIL)) {
                if (g(POZ0 + k) > 1)
                    return asserts(k < CHAIR ? "behind_free" : "taken_free");
            } else {
                st.add(OBSLUZENI, 1);
                st.set(P(p, SKONCZYL), 1);
                if (g(POZ0 + CHAIR) > 1)
                    return asserts("chair_free");
                st.add(NAFOTELU, -1);
                st.set(P(p, FOTEL), 0);
                st.set(FOTELKTO, 0);
            }
            return left(p);
        } else if (s.set == SET_PLACES && s.op == 1) { // the place given back
            if (ok)
                st.set(P(p, TRZYMA), pv(p, TRZYMA) & ~PLACE_HELD);
            if (Refusal r = left(p))
                return r;
            return places();
        } else if (s.set == SET_REGISTERED && s.op == -1) { // deregistration
            st.add(ODESZLI, 1);
        }
        return {};
    }

    // SignalNoUndo0(SemGolibroda): handed to the barber at once if it waits.
    Refusal wake_up(size_t p, const Step &s)
    {
        if (!pv(p, FOTEL))
            return final(asserts("from_chair"));
        if (g(USUN_G)) {
            if (s.result != EINVAL)
                return s.result == 0 ? asserts("removed." + std::to_string(SET_WAKEUPS))
                                     : guard("a wake-up on the removed set answers EINVAL");
            st.set(P(p, OBUDZIL), 1);
            return failed_op();
        }
        if (s.result != 0)
            return guard("a wake-up failed while its set is there");
        int who = (int)ordinal_client(procs[p].ordinal);
        if (g(CZEKA)) {
            // The barber's decrement completes in this call, with its undo.
            if (const Step *b = next(BARBER))
                if (b->undo)
                    st.add(P(BARBER, UG), 1);
            st.set(CZEKA, 0);
            st.set(STRZYZONY, who);
            st.add(DANE, 1);
            st.add(WZIETE, 1);
        } else {
            if (cfg.haircut && g(BUDZIK) > g(ZMARLI))
                return asserts("waiting_bound");
            if (g(BUDZIK) >= NBUDZACY)
                return guard("more wake-ups waiting than this validator keeps");
            st.set(BUDZACY + g(BUDZIK), who);
            st.add(BUDZIK, 1);
            st.add(DANE, 1);
        }
        if (s.undo)
            st.add(P(p, UG), -1);
        st.set(P(p, OBUDZIL), 1);
        return {};
    }

    // The barber's Wait0: a waiting wake-up taken, or it blocks (BEGIN);
    // the call returns (SEMOP).
    Refusal barber_begin(const Step &s)
    {
        if (g(USUN_G)) {
            if (s.result == EINVAL)
                return {};
            return guard("the barber's wait on the removed set answers EINVAL");
        }
        if (s.result == EINVAL)
            return guard("the barber's wait answers EINVAL only once its set is removed");
        if (g(BUDZIK) > 0) {
            if (s.result != 0)
                return guard("a wake-up waits: the barber's wait takes it");
            st.add(BUDZIK, -1);
            st.add(WZIETE, 1);
            st.set(STRZYZONY, g(BUDZACY));
            for (int k = 0; k + 1 < NBUDZACY; k++)
                st.set(BUDZACY + k, g(BUDZACY + k + 1));
            st.set(BUDZACY + NBUDZACY - 1, 0);
            if (s.undo)
                st.add(P(BARBER, UG), 1);
            return {};
        }
        st.set(CZEKA, 1);
        return {};
    }
    Refusal barber_return(const Step &s)
    {
        switch (s.result) {
        case 0:
            if (g(CZEKA))
                return guard("the barber waits: no wake-up has come");
            return {};
        case EINVAL:
            return {};
        case EIDRM:
            if (!g(CZEKA) || !g(USUN_G))
                return guard("EIDRM to the barber only while it waits and its set is removed");
            st.set(CZEKA, 0);
            return {};
        case EINTR:
            if (!g(CZEKA) || g(USUN_G))
                return guard("an interrupted wait only while the barber waits on its set");
            if (cfg.eintr >= 0 && g(PRZERWY) >= cfg.eintr)
                return guard("no interrupted wait left (EINTR=" + std::to_string(cfg.eintr) + ")");
            st.add(PRZERWY, 1);
            st.set(CZEKA, 0);
            return {};
        default:
            return guard("a failure the model has no step for");
        }
    }

    Refusal barber_line()
    {
        st.add(CIECIA, 1);
        if (g(CIECIA) > g(WZIETE))
            return asserts("lines_taken");
        int who = g(STRZYZONY);
        // Without the haircut's timing the line may come after its client
        // has left: that is the timing assumption itself (timing_haircut).
        if (!cfg.late_lines &&
            !(who > 0 && (g(FOTELKTO) == who || pv((size_t)client_ordinal(who), ZMARL))))
            return asserts("cut_in_chair");
        st.set(STRZYZONY, 0);
        return {};
    }

    // The kernel's undo at a process's end, on a set that still exists.
    void oddaj(int removed, int sem, int u)
    {
        if (!g(removed) && g(u) != 0)
            st.set(sem, std::max(0, g(sem) + g(u)));
        st.set(u, 0);
    }

    Refusal end(size_t p, const Step &s)
    {
        st.set(P(p, ENDED), 1);
        if (p == BARBER) {
            st.set(GOLIBRODA_SKONCZYL, 1);
            // Killed on an interruption, with the rest of the group: every
            // wake-up it took comes back with its undo while the set is there.
            st.set(CZEKA, 0);
            oddaj(USUN_G, BUDZIK, P(BARBER, UG));
            if (!(g(PRZERWANE) || g(CIECIA) + g(ZOSTALY) == g(DANE)))
                return asserts("barber_end");
            return {};
        }
        bool died = s.status.compare(0, 7, "signal_") == 0;
        if (died) {
            if (cfg.deaths >= 0 && g(ZMARLI) >= cfg.deaths)
                return guard("no death left (DEATHS=" + std::to_string(cfg.deaths) + ")");
            st.set(P(p, ZMARL), 1);
            st.add(ZMARLI, 1);
            st.add(ODESZLI, 1);
            if (!pv(p, SKONCZYL))
                st.add(ZMWDRODZE, 1);
            if (pv(p, WEWNATRZ) && !pv(p, DOSZEDL))
                st.add(ZMPRZEDFOTELEM, 1);
        } else if (!interrupted && s.status == "exit_0" && pv(p, UG) == 0) {
            // A client that ends normally has nothing left to undo (but in
            // the model's variant with the wake-up's undo, which has no
            // such assertion). A real process ends after its last call;
            // the model prints an end where it folds one in.
            std::string held;
            for (int k = U0; k <= UP; k++)
                if (pv(p, k) != 0)
                    held += std::string(held.empty() ? "" : ", ") +
                            (k == UM ? "a place" : k == UG ? "a wake-up" : k == UP ? "its registration"
                             : k == U0 + CHAIR ? "the chair" : "queue position " + std::to_string(k - U0));
            std::string which = role(p) + " ended normally still holding " + held;
            if (!held.empty() && cfg.model_run)
                return asserts("nothing_to_undo", which);
            if (!held.empty())
                return final(asserts("nothing_to_undo", which));
        }
        if (!pv(p, ZAREJ))
            st.add(REJESTRACJE, 1);
        if (pv(p, FOTEL)) {
            st.add(NAFOTELU, -1);
            st.set(FOTELKTO, 0);
            st.set(P(p, FOTEL), 0);
        }
        if (pv(p, WEWNATRZ)) {
            st.add(WSRODKU, -1);
            st.set(P(p, WEWNATRZ), 0);
        }
        st.set(P(p, TRZYMA), 0);
        for (int k = 0; k <= CHAIR; k++) {
            oddaj(USUN_K, POZ0 + k, P(p, U0 + k));
            if (!g(USUN_K) && g(POZ0 + k) > 1)
                return asserts("undone_free");
        }
        oddaj(USUN_M, MIEJSCA, P(p, UM));
        if (Refusal r = places())
            return r;
        // The wake-up's undo (with the undo flag only) takes the newest
        // waiting wake-up, whoever gave it.
        if (!g(USUN_G) && g(BUDZIK) > 0 && pv(p, UG) < 0)
            st.set(BUDZACY + g(BUDZIK) - 1, 0);
        oddaj(USUN_G, BUDZIK, P(p, UG));
        oddaj(USUN_P, PROCESY, P(p, UP));
        return {};
    }

    // The parent's final wait, and what the shop must show then.
    Refusal final_wait(const Step &s)
    {
        if (s.result != 0)
            return guard("the parent's final wait failed");
        if (cfg.arrival && g(REJESTRACJE) != clients)
            return timing("the arrival's timing (rejestracje==" + std::to_string(clients) + ")");
        if (Refusal r = semop(0, s))
            return r;
        if (g(ODESZLI) != clients)
            return asserts("teardown_left");
        if (g(OBSLUZENI) + g(ODESLANI) + g(ZMWDRODZE) != clients)
            return asserts("teardown_counted");
        if (g(WESZLI) != g(DOFOTELA) + g(ZMPRZEDFOTELEM))
            return asserts("teardown_reached");
        bool free = g(WSRODKU) == 0 && g(MIEJSCA) == PLACES;
        for (int k = 0; k < POSITIONS; k++)
            free = free && g(POZ0 + k) == 1;
        if (!free)
            return asserts("teardown_free");
        if (g(CIECIA) + (g(STRZYZONY) > 0 ? 1 : 0) + g(BUDZIK) != g(DANE))
            return asserts("teardown_lines");
        if (!(g(ZMARLI) > 0 || g(BUDZIK) == 0))
            return asserts("none_left");
        for (int j = 0; j < g(BUDZIK); j++)
            if (!pv((size_t)client_ordinal(g(BUDZACY + j)), ZMARL))
                return asserts("left_by_dead");
        return {};
    }

    // Whether a step changes or reads nothing another process sees.
    bool is_local(size_t p, const Step &s) const
    {
        switch (s.kind) {
        case START: case LOCAL: case SETVAL: case FORK: case EINTR_OP: case BYE: case PRINT_FAILED:
            return true;
        case HAIRCUT_END:
            return !cfg.haircut;
        case END: {
            if (p == BARBER || pv(p, WEWNATRZ) || pv(p, FOTEL) || !pv(p, ZAREJ) ||
                s.status.compare(0, 7, "signal_") == 0)
                return false;
            for (int k = U0; k <= UP; k++)
                if (pv(p, k) != 0)
                    return false;
            return true;
        }
        default:
            return false;
        }
    }

    // Takes step S of process P; on a refusal the caller reverts.
    Refusal apply(size_t p, const Step &s)
    {
        Refusal r;
        switch (s.kind) {
        case START:
            if (!pv(p, FORKED))
                return guard("not forked yet");
            break;
        case LOCAL: case EINTR_OP: case PRINT_FAILED:
            break;
        case SETVAL:
            st.set(sem_slot(s.set, s.member), s.op);
            break;
        case FORK:
            if (s.o <= 0 || s.o >= (int)procs.size())
                return guard("a fork of a process with no trace");
            st.set(P((size_t)s.o, FORKED), 1);
            break;
        case SEMOP:
            if (p == 0) {
                if (s.set == SET_REGISTERED && s.op == 0)
                    r = final_wait(s);
                else
                    r = guard("a call the model's parent does not make");
            } else if (p == BARBER) {
                r = s.set == SET_WAKEUPS && s.op == -1 ? barber_return(s)
                                                       : guard("a call the model's barber does not make");
            } else {
                r = client_semop(p, s);
            }
            break;
        case BEGIN:
            r = barber_begin(s);
            break;
        case BYE:
            if (!(pv(p, OBUDZIL) && pv(p, FOTEL)))
                return final(asserts("bye"));
            break;
        case HAIRCUT_END:
            if (cfg.haircut && !(g(CZEKA) || g(GOLIBRODA_SKONCZYL)))
                return timing("the haircut's timing ((czeka||golibrodaSkonczyl))");
            break;
        case BARBER_LINE:
            r = barber_line();
            break;
        case RMID:
            if (p != 0 || s.set < 1 || s.set > NSETS)
                return guard("a removal the model does not make");
            if (g(USUN1 + s.set - 1))
                return guard("a set removed twice");
            if (s.result)
                return guard("the removal failed: in the model a set goes only by this call, and it does");
            if (interrupted) {
                if (!cfg.interrupt)
                    return guard("the sets removed before the final wait (no INTERRUPT)");
                st.set(PRZERWANE, 1);
            }
            st.set(USUN1 + s.set - 1, 1);
            if (s.set == SET_WAKEUPS)
                st.set(ZOSTALY, g(BUDZIK));
            break;
        case END:
            r = end(p, s);
            break;
        }
        if (r)
            return r;
        // Which sets were gone when this step was taken: a later EIDRM
        // must have begun before its set's removal.
        int mask = 0;
        for (int k = 1; k <= NSETS; k++)
            mask |= g(USUN1 + k - 1) << k;
        st.set(P(p, RMPREV), mask);
        st.add(P(p, IDX), 1);
        st.add(DEPTH, 1);
        return {};
    }

    // ---- the search ----

    // The earliest stamps among the processes' next steps: a step may be
    // taken when no other process's next step is stamped at or before the
    // start of its window.
    void two_smallest(long long &m1, size_t &who1, long long &m2) const
    {
        m1 = m2 = INF + 1;
        who1 = SIZE_MAX;
        auto e = by_hi.begin();
        if (e == by_hi.end())
            return;
        m1 = e->first;
        who1 = e->second;
        if (++e != by_hi.end())
            m2 = e->first;
    }
    bool placeable(size_t p, long long m1, size_t who1, long long m2) const
    {
        const Step *s = next(p);
        if (!s)
            return false;
        long long other = p == who1 ? m2 : m1;
        return s->lo < other;
    }
    // The forked processes whose next step may be placed now, in order of
    // process.
    std::vector<size_t> frontier() const
    {
        long long m1, m2;
        size_t w1;
        two_smallest(m1, w1, m2);
        std::vector<size_t> f;
        for (auto e = by_lo.begin(); e != by_lo.end() && e->first < m2; ++e)
            if (placeable(e->second, m1, w1, m2))
                f.push_back(e->second);
        std::sort(f.begin(), f.end());
        return f;
    }
    bool done() const { return to_come == 0; }

    // Takes every local step that can be taken, at once.
    void closure()
    {
        for (bool more = true; more;) {
            more = false;
            long long m1, m2;
            size_t w1;
            two_smallest(m1, w1, m2);
            for (size_t p : frontier()) {
                while (true) {
                    const Step *s = next(p);
                    if (!s || !is_local(p, *s) || !placeable(p, m1, w1, m2))
                        break;
                    size_t mark = st.journal.size();
                    if (Refusal r = tried(p, *s)) {
                        if (r.final && !refused)
                            note_final(p, *s, r);
                        st.revert(mark);
                        break;
                    }
                    more = true;
                    two_smallest(m1, w1, m2);
                }
            }
        }
    }

    struct Frame {
        size_t mark;
        std::vector<size_t> cands;
        size_t i = 0;
    };

    // The deepest point reached: its message, and whether a timing
    // assumption refused it.
    long best_depth = -1;
    std::string report;
    Refusal::What best_kind = Refusal::NONE;
    std::string best_timing; // which assumption: "haircut" or "arrival"

    std::string call_of(size_t p, const Step &s) const
    {
        const Proc &pr = procs[p];
        std::string who = "process " + std::to_string(pr.ordinal) + " (" + role(p) + ")";
        if (s.line >= 0) {
            const Line &l = pr.trace.lines[(size_t)s.line];
            std::string c = "`" + l.call + (l.result.empty() ? "" : " = " + l.result) + "`";
            if (s.kind == BEGIN)
                return who + ", call " + std::to_string(s.line + 1) + " " + c + " as its wait begins";
            return who + ", call " + std::to_string(s.line + 1) + " " + c;
        }
        if (s.kind == HAIRCUT_END) {
            // Between its sleep (the step before) and its next call.
            int sleep = (&s - &pr.steps[0]) > 0 ? (&s)[-1].line : -1;
            return who + ", the end of its haircut (call " + std::to_string(sleep + 1) +
                   " began it), before its goodbye";
        }
        return who + ", its end (" + s.status + ")";
    }

    std::string state_text() const
    {
        char b[512];
        std::string removed, queue;
        for (int k = 0; k < POSITIONS; k++)
            queue += " " + std::to_string(g(POZ0 + k));
        for (int k = 1; k <= NSETS; k++)
            if (g(USUN1 + k - 1))
                removed += std::string(removed.empty() ? "" : ",") + set_name[k];
        snprintf(b, sizeof b,
                 "queue%s, places %d, wake-ups waiting %d, registered %d; removed: %s; the barber %s; "
                 "inside %d, in the chair %s; wake-ups given %d, taken %d, barber lines %d; served %d, turned "
                 "away %d, dead %d",
                 queue.c_str(), g(MIEJSCA), g(BUDZIK), g(PROCESY),
                 removed.empty() ? "none" : removed.c_str(),
                 g(GOLIBRODA_SKONCZYL) ? "has ended" : g(CZEKA) ? "waits" : "is out of its wait", g(WSRODKU),
                 g(FOTELKTO) ? ("client " + std::to_string(g(FOTELKTO))).c_str() : "nobody", g(DANE), g(WZIETE),
                 g(CIECIA), g(OBSLUZENI), g(ODESLANI), g(ZMARLI));
        return b;
    }

    // A stuck run placed whole: each process that never ended, and what
    // the model has it wait for there.
    std::string blocked() const
    {
        std::string b;
        // A decrement the model would let through: what holds it there
        // does so behind the model's back.
        auto val = [&](const std::string &n, int v) {
            return n + " is " + std::to_string(v) + (v > 0 ? ", free in the model: held by no call it sees" : "");
        };
        for (size_t p = 0; p < procs.size(); p++) {
            const Proc &pr = procs[p];
            if (pr.trace.status != "none" || (p > 0 && !pv(p, FORKED)) || pv(p, ENDED))
                continue;
            std::string w;
            const Step *last = pv(p, IDX) > 0 ? &pr.steps[(size_t)pv(p, IDX) - 1] : nullptr;
            if (p == 0) {
                w = g(USUN1) || g(USUN2) || g(USUN3) || g(USUN4) ? "is removing the sets"
                    : "zero on registered (registered is " + std::to_string(g(PROCESY)) + ")";
            } else if (p == BARBER) {
                w = "a wake-up (" + val("wake-ups waiting", g(BUDZIK)) + ")";
            } else {
                int held = pv(p, TRZYMA), top = -1;
                for (int k = 0; k <= CHAIR; k++)
                    if (held & 1 << k)
                        top = k;
                if (top >= 0 && top < CHAIR)
                    w = "queue position " + std::to_string(top + 1) + " (" +
                        val("queue[" + std::to_string(top + 1) + "]", g(POZ0 + top + 1)) + ")";
                else if (top < 0 && pv(p, WEWNATRZ))
                    w = "queue position 0 (" + val("queue[0]", g(POZ0)) + ")";
                else if (top == CHAIR)
                    w = "nothing the model blocks on: it is in the chair";
                else
                    w = "nothing the model blocks on";
            }
            b += "\n  " + ("process " + std::to_string(pr.ordinal) + " (" + role(p) + ")") +
                 (last && last->line >= 0 ? ", after call " + std::to_string(last->line + 1) + " `" +
                                                pr.trace.lines[(size_t)last->line].call +
                                                (pr.trace.lines[(size_t)last->line].result.empty()
                                                     ? "" : " = " + pr.trace.lines[(size_t)last->line].result) + "`"
                                          : "") +
                 ": waits for " + w;
        }
        return b;
    }

    // At the deepest point: the earliest-stamped call the model refuses
    // there, and why; then the others it refuses there. Which of them
    // stamped first is the scheduler's (a process may be held between a
    // call's return and its stamp), so each is told.
    void note_deepest()
    {
        if (g(DEPTH) <= best_depth)
            return;
        best_depth = g(DEPTH);
        // Every call pending there is told or counted (an unforked
        // process's start is refused as well): the first few by their stamps.
        std::vector<std::pair<long long, size_t>> pending;
        for (auto e = by_hi.begin(); e != by_hi.end() && pending.size() < 5; ++e)
            pending.push_back(*e);
        report.clear();
        std::string also;
        int others = (int)by_hi.size() - 1;
        for (auto &e : pending) {
            size_t mark = st.journal.size();
            Refusal r = apply(e.second, *next(e.second));
            st.revert(mark);
            const Step &s = procs[e.second].steps[(size_t)pv(e.second, IDX)];
            if (!r)
                // Takeable here, but no order of the later calls fits.
                r = guard("no order of the calls after it fits the model");
            std::string told = call_of(e.second, s) + ": " + r.why;
            auto a = asserted.find({e.second, pv(e.second, IDX)});
            if (r.kind == Refusal::GUARD && a != asserted.end())
                told += "; where the model lets it be taken: " + a->second;
            if (!report.empty()) {
                // A few: the calls whose windows lie nearest the first's.
                also += "\n  also refused there: " + told;
                continue;
            }
            best_kind = r.kind;
            best_timing = s.kind == HAIRCUT_END ? "haircut" : "arrival";
            report = told;
        }
        if (report.empty()) {
            best_kind = Refusal::GUARD;
            report = "no call can be taken";
        }
        if (others > 4)
            also += "\n  and " + std::to_string(others - 4) + " more refused there";
        report += "\n  the model's state: " + state_text() + also;
    }

    // The assertions each call met wherever the search took it: told
    // with a call that the deepest point refuses by a guard.
    std::map<std::pair<size_t, int>, std::string> asserted;
    Refusal tried(size_t p, const Step &s)
    {
        Refusal r = apply(p, s);
        if (r.kind == Refusal::ASSERTION)
            asserted.emplace(std::make_pair(p, pv(p, IDX)), r.why);
        return r;
    }

    // A refusal no order of the calls avoids ends the search there.
    bool refused = false;
    void note_final(size_t p, const Step &s, const Refusal &r)
    {
        refused = true;
        best_depth = g(DEPTH);
        best_kind = r.kind;
        report = call_of(p, s) + ": " + r.why + "\n  the model's state: " + state_text();
    }

    std::vector<size_t> candidates() const
    {
        std::vector<std::pair<long long, size_t>> c;
        for (size_t p : frontier()) {
            const Step *s = next(p);
            if (!is_local(p, *s)) {
                // The barber is back in its wait within microseconds of its
                // line: its wait's beginning is tried at the start of its window.
                // A process that was not killed ends right after its last call.
                c.push_back({s->kind == BEGIN || (s->kind == END && s->status.compare(0, 7, "signal_") != 0)
                                 ? s->lo : s->hi, p});
                // A call the trace cannot show is also tried as never made.
                if (s->untraced)
                    c.push_back({s->hi, p + procs.size()});
            }
        }
        std::sort(c.begin(), c.end());
        std::vector<size_t> r(c.size());
        std::transform(c.begin(), c.end(), r.begin(), [](const std::pair<long long, size_t> &e) { return e.second; });
        return r;
    }

    enum Verdict { ACCEPTED, REJECTED, BOUNDED };

    Verdict search()
    {
        reset();
        st.journal.clear();
        best_depth = -1;
        report.clear();
        asserted.clear();
        refused = false;
        closure();
        if (refused)
            return REJECTED;
        if (done())
            return ACCEPTED;
        seen.insert(st.hash);
        std::vector<Frame> frames;
        frames.push_back({0, candidates()});
        while (!frames.empty()) {
            Frame &f = frames.back();
            if (f.i == f.cands.size()) {
                note_deepest();
                st.revert(f.mark);
                frames.pop_back();
                continue;
            }
            size_t p = f.cands[f.i++];
            size_t mark = st.journal.size();
            if (p >= procs.size()) {
                p -= procs.size();
                st.add(P(p, IDX), 1 + next(p)->with);
            } else if (Refusal r = tried(p, *next(p))) {
                if (r.final)
                    note_final(p, *next(p), r);
                st.revert(mark);
                if (refused)
                    return REJECTED;
                continue;
            }
            closure();
            if (refused)
                return REJECTED;
            if (done())
                return ACCEPTED;
            if (!seen.insert(st.hash).second) {
                st.revert(mark);
                continue;
            }
            if (++states > cfg.max_states) {
                note_deepest();
                return BOUNDED;
            }
            frames.push_back({mark, candidates()});
        }
        return REJECTED;
    }

    long steps_total() const
    {
        long n = 0;
        for (auto &pr : procs)
            n += (long)pr.steps.size();
        return n;
    }
};

// The run in DIR: every process's trace, its status, the run file.
int read_dir(const std::string &dir, Validator &v)
{
    std::error_code err;
    std::vector<long> ordinals;
    for (const auto &e : std::filesystem::directory_iterator(dir, err)) {
        std::string name = e.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            ordinals.push_back(atol(name.c_str()));
    }
    if (err || ordinals.empty()) {
        fprintf(stderr, "tracevalidate: cannot read %s%s%s\n", dir.c_str(), err ? ": " : ": no traces",
                err ? err.message().c_str() : "");
        return 2;
    }
    std::ifstream run(dir + "/run");
    std::string what, value;
    // A fork made to fail only makes fewer processes, and a line made to
    // fail ends its process as a real failure does; any other fault has no
    // step in the model.
    while (run >> what >> value) {
        if (what == "fail" && value.compare(0, 5, "fork:") != 0 && value.compare(0, 6, "write:") != 0)
            v.outside = "a fault injected (" + value + ")";
        if (what == "killed" && value == "deadline")
            v.stuck = true;
    }
    std::string parent_status;
    std::map<long, std::string> status_of = read_statuses(dir, parent_status);
    for (long o : ordinals) {
        Proc pr;
        if (!read_trace(dir + "/" + std::to_string(o), pr.trace)) {
            fprintf(stderr, "tracevalidate: %s/%ld: no trace header\n", dir.c_str(), o);
            return 2;
        }
        pr.ordinal = pr.trace.ordinal;
        pr.pid = pr.trace.pid;
        pr.trace.status = o == 0 ? parent_status : status_of.count(pr.pid) ? status_of[pr.pid] : "none";
        // Killed at the deadline: still where it was, not dead.
        if (v.stuck && pr.trace.status == "signal_" + std::to_string(SIGKILL))
            pr.trace.status = "none";
        v.procs.push_back(std::move(pr));
    }
    return 0;
}

int read_model(const std::string &path, Validator &v)
{
    std::map<long, Trace> traces;
    bool prefix = false;
    if (!read_model_run(path, traces, prefix) || traces.empty()) {
        fprintf(stderr, "tracevalidate: no run of the model in %s\n", path.c_str());
        return 2;
    }
    v.cfg.prefix = v.cfg.prefix || prefix;
    v.cfg.model_run = true;
    for (const auto &t : traces) {
        Proc pr;
        pr.trace = t.second;
        pr.ordinal = pr.pid = t.first;
        v.procs.push_back(std::move(pr));
    }
    return 0;
}

int usage()
{
    fprintf(stderr, "usage: tracevalidate [--timing both|haircut|arrival|none] [--timed] [--deaths N] [--eintr N]\n"
                    "                     [--no-interrupt] [--prefix] [--max-states N] TRACE_DIR | --model RUN\n"
                    "       tracevalidate --assertion NAME --clients N\n");
    return 2;
}

// spin's text of the assertion NAME for N clients.
int print_assertion(const char *name, const char *clients)
{
    char *end;
    long n = strtol(clients, &end, 10);
    if (!*clients || *end || n < 1)
        return usage();
    auto texts = spin_texts((int)n);
    auto t = texts.find(name);
    if (t == texts.end()) {
        fprintf(stderr, "tracevalidate: no assertion named %s\n", name);
        return 2;
    }
    printf("%s\n", t->second.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && strcmp(argv[1], "--assertion") == 0 && strcmp(argv[3], "--clients") == 0)
        return print_assertion(argv[2], argv[4]);
    Validator v;
    std::string dir, model;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        auto number = [&](long &n) {
            const char *s = value();
            char *end = nullptr;
            if (s)
                n = strtol(s, &end, 10);
            return s && *s && !*end && n >= 0;
        };
        if (a == "--timing") {
            const char *t = value();
            std::string w = t ? t : "";
            if (w != "both" && w != "haircut" && w != "arrival" && w != "none")
                return usage();
            v.cfg.haircut = w == "both" || w == "haircut";
            v.cfg.arrival = w == "both" || w == "arrival";
        } else if (a == "--timed") {
            v.cfg.timed = true;
        } else if (a == "--deaths") {
            if (!number(v.cfg.deaths))
                return usage();
        } else if (a == "--eintr") {
            if (!number(v.cfg.eintr))
                return usage();
        } else if (a == "--max-states") {
            if (!number(v.cfg.max_states))
                return usage();
        } else if (a == "--no-interrupt") {
            v.cfg.interrupt = false;
        } else if (a == "--prefix") {
            v.cfg.prefix = true;
        } else if (a == "--model") {
            const char *m = value();
            if (!m)
                return usage();
            model = m;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (dir.empty()) {
            dir = a;
        } else {
            return usage();
        }
    }
    if (dir.empty() == model.empty())
        return usage();
    if (int rc = model.empty() ? read_dir(dir, v) : read_model(model, v))
        return rc;
    // A stuck run may stop anywhere; placed whole, it is told as stuck.
    if (v.stuck)
        v.cfg.prefix = true;
    if (!v.outside.empty() || !v.prepare()) {
        printf("outside the model: %s\n", v.outside.c_str());
        return 1;
    }
    for (int round = 0;; round++) {
        Validator::Verdict r = v.search();
        long placed = v.best_depth < 0 ? v.steps_total() : v.best_depth;
        if (r == Validator::ACCEPTED && v.stuck) {
            printf("stuck: the run was killed at its deadline, every call it made placed in the model (%ld steps); "
                   "blocked for good:%s\n  the model's state: %s\n",
                   v.steps_total(), v.blocked().c_str(), v.state_text().c_str());
            return 1;
        }
        if (r == Validator::ACCEPTED) {
            printf("a behaviour of the model%s: %zu processes, %ld steps, %ld states searched\n",
                   round ? " without that assumption" : "", v.procs.size(), v.steps_total(), v.states + 1);
            return 0;
        }
        if (r == Validator::REJECTED && v.best_kind == Refusal::TIMING && !v.cfg.timed && round < 2) {
            printf("the %s's timing broken at %s\n", v.best_timing.c_str(), v.report.c_str());
            if (v.best_timing == "haircut") {
                v.cfg.haircut = false;
                v.cfg.late_lines = true;
            }
            else
                v.cfg.arrival = false;
            v.states = 0;
            continue;
        }
        if (v.refused)
            printf("not a behaviour of the model, whatever the order of the other processes' calls (%ld of %ld "
                   "steps placed): %s\n", placed, v.steps_total(), v.report.c_str());
        else
            printf("not a behaviour of the model%s: at the deepest point reached (%ld of %ld steps), %s\n",
                   r == Validator::BOUNDED ? " (the search gave up after --max-states)" : "", placed,
                   v.steps_total(), v.report.c_str());
        return 1;
    }
}
