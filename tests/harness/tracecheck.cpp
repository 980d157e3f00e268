// Checks the call trace of every process of a whole run (the shim's
// SHIM_TRACE_DIR, with shoprun's statuses file) against the table of what
// each role may do: each call, in order, and where each failure leads.
//   tracecheck DIR
//   tracecheck --model LEFTOUT RUN...  runs of the model (model/fryzjer.pml's
//                        "@@ PROCESS CALL" lines of a spin simulation), each
//                        walked like a run's traces; then every row of the
//                        tables that no run visited, which fails unless the
//                        file LEFTOUT names it ("ROLE STATE-REGEX | reason")
//   tracecheck --role client|barber TRACE STATUS  one process's trace (a
//                        unit test's recording) through its role's table
// DIR/run may say "fail SITE", the call the shim was told to fail
// (fault_site.h), "allow CALL", a call that may fail for real (forks
// under a process limit), and "clients N", a run of N clients in place of
// the program's (their last fork followed by the pause). Prints each
// violation with the process, the call and what the table expected; exit 0
// when there is none.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fault_site.h"
#include "shop.hpp"
#include "trace_reader.h"

namespace {

// A state of a role's table, printed as the table's rows name it (model/
// leftout matches these names): a named step ("q0", "fork3"); making set S
// ("mkS/M"), setting its member J ("svS.J/M"), removing it half made
// ("halfS/M"), where M has a bit per set made so far, as it decides what is
// removed; the I-th removal of the end over the sets in M, B the status so
// far ("rmI/M/B": 0 kept, 1 an earlier error, 2 a removal failed (its line
// follows), c after a failed creation (no line)); the I-th removal on an
// interruption ("intI"); the process's end with status S ("end:S").
struct State {
    enum Kind { NAMED, MAKE, SETVAL, HALF, REMOVE, INTERRUPT, END } kind = NAMED;
    std::string name; // NAMED: the name, END: the status
    int set = 0;      // MAKE, SETVAL, HALF: the set; REMOVE, INTERRUPT: the removal's place in the order
    int member = 0;   // SETVAL
    int made = 0;     // MAKE, SETVAL, HALF, REMOVE: a bit per set that exists
    char so_far = 0;  // REMOVE: B
    State() = default;
    // A named step, so that rows name theirs as plain strings ("" is none).
    State(const char *s) : name(s) {}            // cppcheck-suppress noExplicitConstructor
    State(std::string s) : name(std::move(s)) {} // cppcheck-suppress noExplicitConstructor
    bool none() const { return kind == NAMED && name.empty(); }
    bool ended() const { return kind == END; }
    // Within the parent's creation of the sets or its removals.
    bool making_or_removing() const { return kind == MAKE || kind == SETVAL || kind == HALF || kind == REMOVE; }
    std::string str() const
    {
        std::string S = std::to_string(set), M = "/" + std::to_string(made);
        switch (kind) {
        case MAKE: return "mk" + S + M;
        case SETVAL: return "sv" + S + "." + std::to_string(member) + M;
        case HALF: return "half" + S + M;
        case REMOVE: return "rm" + S + M + "/" + so_far;
        case INTERRUPT: return "int" + S;
        case END: return "end:" + name;
        default: return name;
        }
    }
};

State of(State::Kind kind, int set, int made, int member = 0, char so_far = 0)
{
    State s;
    s.kind = kind;
    s.set = set;
    s.made = made;
    s.member = member;
    s.so_far = so_far;
    return s;
}

// The parent's sets, 1 to NSETS by the order it makes them (shop.hpp's
// SETS; site_sets names them); ALL has the bit of each.
const int ALL = (1 << NSETS) - 1;

// The number a trace gives a set, by its order of creation (SET_G).
int set_number(int set_order) { return set_order + 1; }

// An operation on one member of that set: "semop S 1 MEMBER CHANGE FLAGS".
std::string semop(int set_order, int member, const std::string &change_flags)
{
    return "semop " + std::to_string(set_number(set_order)) + " 1 " + std::to_string(member) + " " + change_flags;
}

// Making set K (NSETS + 1: after the last); once all are made, the forks.
State making(int k, int made)
{
    return k == NSETS + 1 && made == ALL ? State("fork1") : of(State::MAKE, k, made);
}

State removing(int i, int made, char so_far)
{
    return of(State::REMOVE, i, made, 0, so_far);
}

State interrupted(int i)
{
    return of(State::INTERRUPT, i, 0);
}

State end_with(const std::string &status)
{
    State s(status);
    s.kind = State::END;
    return s;
}

// Where a state whose removal chain is done leads; none when it is no
// removal.
State chain_end(const State &s)
{
    if (s.kind != State::REMOVE)
        return State();
    return s.so_far == '0' ? end_with("exit_0") : s.so_far == '2' ? State("rmerr") : end_with("exit_1");
}

// One row: in STATE, a call matching CALL leads to OK when it succeeds and
// to FAIL when it fails (none = as OK). {n} is the client's number, {o} the
// process's ordinal.
struct Row {
    State state;
    std::string call;
    State ok, fail;
    std::string what; // cppcheck-suppress unusedStructMember
};

// The I-th set the parent removes, at its end and on an interruption alike.
int removal(int i)
{
    return set_number(REMOVAL[i]);
}

std::string removal_of(int set)
{
    return "rmid " + std::to_string(set);
}

// A printed line as the trace shows it.
std::string print(const std::string &who, const char *text)
{
    return "print " + who + text + "\\n";
}

std::vector<Row> client_rows()
{
    const std::string n = "{n}: ";
    std::vector<Row> t = {
        {"start", "start", "reg", "", "the client's first moment"},
        {"reg", semop(SET_SemProcesy, 0, "+1 UNDO"), "entry", "reg_err", "register"},
        {"reg_err", print("c{o}: ", TEXT_REGISTER_FAILED), end_with("exit_1"), "", "the register error line"},
        {"entry", semop(SET_SemPojemnoscPoczekalni, 0, "-1 UNDO|NOWAIT"), "in", "away", "take a place without waiting"},
        {"away", print(n, TEXT_TURNED_AWAY), "dereg", "",
         "the turned-away line"},
        {"in", print(n, TEXT_CAME_IN), "q0", "",
         "the entry line"},
        {"q0", semop(SET_SemPoczekalnia, 0, "-1 UNDO"), "q1", "err0", "take position 0"},
        {"err0", print(n, TEXT_CLIENT_FAILED[0]), "dereg", "", "the position 0 error line"},
        {"chair", print(n, TEXT_IN_CHAIR), "wake", "",
         "the chair line"},
        {"wake", semop(SET_SemGolibroda, 0, "+1 -"), "cut", "cut", "wake the barber, without undo"},
        {"cut", "sleep " + std::to_string(HAIRCUT), "bye", "", "the haircut"},
        {"bye", print(n, TEXT_LEFT), "free", "",
         "the goodbye line"},
        {"free", semop(SET_SemPoczekalnia, CHAIR, "+1 UNDO"), "place", "err3", "free the chair"},
        {"err3", print(n, TEXT_CLIENT_FAILED[3]), "dereg", "", "the chair error line"},
        {"place", semop(SET_SemPojemnoscPoczekalni, 0, "+1 UNDO"), "dereg", "dereg", "give back the place"},
        {"dereg", semop(SET_SemProcesy, 0, "-1 UNDO"), end_with("exit_0"), "dereg_err", "deregister"},
        {"dereg_err", print("c{o}: ", TEXT_DEREGISTER_FAILED), end_with("exit_1"), "", "the deregister error line"},
        {"err1", print(n, TEXT_CLIENT_FAILED[1]), "dereg", "", "the next-position error line"},
        {"err2", print(n, TEXT_CLIENT_FAILED[2]), "dereg", "", "the position-behind error line"},
    };
    // Hand over hand: take the next position, then free the one behind.
    for (int k = 1; k <= CHAIR; k++) {
        std::string q = std::to_string(k), b = std::to_string(k - 1);
        t.push_back({"q" + q, semop(SET_SemPoczekalnia, k, "-1 UNDO"), "f" + b, "err1", "take position " + q});
        t.push_back({"f" + b, semop(SET_SemPoczekalnia, k - 1, "+1 UNDO"), k < CHAIR ? "q" + std::to_string(k + 1) : "chair",
                     "err2", "free position " + b});
    }
    return t;
}

std::vector<Row> barber_rows()
{
    return {
        {"start", "start", "wait", "", "the barber's first moment"},
        {"wait", semop(SET_SemGolibroda, 0, "-1 UNDO"), "line", end_with("exit_0"), "wait for a wake-up"},
        {"line", print("", TEXT_BARBER), "wait", "",
         "the barber's line"},
    };
}

// The parent: the sets made in their order (members set from the highest
// down, each to its set's start value), the first burst of clients at once
// and a pause after each later fork, the wait for no client left, then the
// removals.
std::vector<Row> parent_rows(int clients = CLIENTS, int first_burst = FIRST_BURST)
{
    std::vector<Row> t;
    auto size = [](int k) { return SETS[k - 1].members; };
    auto value = [](int k) { return SETS[k - 1].start; };
    for (int m = 0; m <= ALL; m++) {
        for (int k = 1; k <= NSETS; k++) {
            if (m >> (k - 1))
                continue; // sets are made in order: only earlier bits can be set
            std::string K = std::to_string(k);
            const State half = of(State::HALF, k, m);
            t.push_back({making(k, m), "semget " + std::to_string(size(k)) + " 600",
                         of(State::SETVAL, k, m, size(k) - 1), making(k + 1, m),
                         "make set " + K + " (" + site_sets[k] + "), owner only"});
            for (int j = size(k) - 1; j >= 0; j--) {
                std::string J = std::to_string(j);
                t.push_back({of(State::SETVAL, k, m, j), "setval " + K + " " + J + " " + std::to_string(value(k)),
                             j ? of(State::SETVAL, k, m, j - 1) : making(k + 1, m | 1 << (k - 1)), half,
                             "set member " + J + " of set " + K});
            }
            t.push_back({half, removal_of(k), making(k + 1, m), making(k + 1, m), "remove the half-made set " + K});
        }
    }
    // After the creations: all made, or the error line and removals.
    for (int m = 0; m < ALL; m++)
        t.push_back({making(NSETS + 1, m), print("", TEXT_CREATE_FAILED), removing(0, m, 'c'), "",
                     "the creation error line"});
    // Removal chains: each state's row is its next set in the order that
    // exists; a chain with none left is done (see chain_end).
    for (int m = 0; m <= ALL; m++)
        for (char b : {'0', '1', '2', 'c'})
            for (int i = 0; i <= NSETS; i++) {
                int next = i;
                while (next < NSETS && !(m >> (removal(next) - 1) & 1))
                    next++;
                if (next == NSETS)
                    continue;
                int s = removal(next);
                t.push_back({removing(i, m, b), removal_of(s), removing(next + 1, m, b),
                             removing(next + 1, m, b == 'c' ? 'c' : '2'),
                             "remove set " + std::to_string(s) + " (" + site_sets[s] + ")"});
            }
    t.push_back({"fork1", "fork", "fork2", "forkerr", "fork the barber"});
    const std::string pause = "sleep " + std::to_string(PAUSE);
    for (int i = 2; i <= clients + 1; i++) {
        std::string I = std::to_string(i);
        std::string after = i == clients + 1 ? "final" : "fork" + std::to_string(i + 1);
        t.push_back({"fork" + I, "fork", i > first_burst ? "pause" + I : after, "forkerr",
                     "fork client " + std::to_string(i - 1)});
        if (i > first_burst)
            t.push_back({"pause" + I, pause, after, "", "the pause after client " + std::to_string(i - 1)});
    }
    t.push_back({"forkerr", print("", TEXT_FORK_FAILED), "forkpause", "", "the fork error line"});
    t.push_back({"forkpause", pause, "final!", "", "the last client's time to register"});
    const std::string final_wait = semop(SET_SemProcesy, 0, "+0 UNDO");
    t.push_back({"final", final_wait, removing(0, ALL, '0'), "waiterr", "wait for no client left"});
    t.push_back({"final!", final_wait, removing(0, ALL, '1'), "waiterr", "wait for no client left"});
    t.push_back({"waiterr", print("", TEXT_WAIT_FAILED), removing(0, ALL, '1'), "",
                 "the final wait's error line"});
    t.push_back({"rmerr", print("", TEXT_REMOVE_FAILED), end_with("exit_1"), "",
                 "the removal error line"});
    // Interrupted (a handled signal, or standard output's reader gone): the
    // sets go in the same order, whatever each removal gives, and the
    // process dies by the signal (or ends with 1 when SIGPIPE was ignored).
    for (int i = 0; i < NSETS; i++) {
        int s = removal(i);
        t.push_back({interrupted(i), removal_of(s), i + 1 < NSETS ? interrupted(i + 1) : end_with("interrupted"), "",
                     "remove set " + std::to_string(s) + " (" + site_sets[s] + ") on the interruption"});
    }
    return t;
}

// The fault the run injected, if it injected one.
struct Fault {
    bool given = false;
    fault_site site{};
};

// Whether a traced call is the one the run's fault names (fault_site.h
// matches it), counted into *HITS.
bool injected_here(const Fault &fault, long *hits, const Trace &t, const std::string &call, long forks,
                   long semgets)
{
    if (!fault.given)
        return false;
    std::string k = call.substr(0, call.find(' '));
    int which = k == "print" ? SITE_WRITE : -1, set = 0, member = 0, op = 0;
    for (int i = 0; i < SITE_CALLS; i++)
        if (k == site_calls[i])
            which = i;
    switch (which) {
    case SITE_SETVAL: sscanf(call.c_str(), "setval %d %d", &set, &member); break;
    case SITE_RMID: sscanf(call.c_str(), "rmid %d", &set); break;
    case SITE_SEMOP: sscanf(call.c_str(), "semop %d %*d %d %d", &set, &member, &op); break;
    case -1: return false;
    default: break;
    }
    return fault_site_fails(&fault.site, hits, which, t.ordinal, which == SITE_FORK ? forks : semgets, set, member,
                            op);
}

std::vector<std::string> problems;

// The run a message is about, when there are many (--model).
std::string run_name;

std::string role_of(const Trace &t)
{
    return t.ordinal == PARENT_ORDINAL ? "parent" : t.ordinal == BARBER_ORDINAL ? "barber" : "client";
}

void problem(const Trace &t, size_t i, const std::string &what)
{
    std::ostringstream m;
    if (!run_name.empty())
        m << run_name << ": ";
    m << "process " << t.ordinal;
    if (t.ordinal == PARENT_ORDINAL)
        m << " (parent)";
    else if (t.ordinal == BARBER_ORDINAL)
        m << " (barber)";
    else
        m << " (client " << ordinal_client(t.ordinal) << ")";
    if (i < t.lines.size())
        m << ", call " << i + 1 << " `" << t.lines[i].call
          << (t.lines[i].result.empty() ? "" : " = " + t.lines[i].result) << "`";
    m << ": " << what;
    problems.push_back(m.str());
}

std::string fill(std::string s, const Trace &t)
{
    for (size_t p; (p = s.find("{n}")) != std::string::npos;)
        s.replace(p, 3, std::to_string(ordinal_client(t.ordinal)));
    for (size_t p; (p = s.find("{o}")) != std::string::npos;)
        s.replace(p, 3, std::to_string(t.ordinal));
    return s;
}

// The kind of a traced call as the shim counts it for a fault.
std::string kind(const std::string &call)
{
    return call.substr(0, call.find(' '));
}

struct Table {
    std::multimap<std::string, Row> rows; // by the state's name
    explicit Table(const std::vector<Row> &v)
    {
        for (auto &r : v)
            rows.insert({r.state.str(), r});
    }
    // The row of STATE that the traced CALL of T matches, or none.
    const Row *find(const State &state, const std::string &call, const Trace &t) const
    {
        auto range = rows.equal_range(state.str());
        for (auto it = range.first; it != range.second; ++it)
            if (fill(it->second.call, t) == call)
                return &it->second;
        return nullptr;
    }
    std::string expected(const State &state, const Trace &t) const
    {
        std::string e;
        auto range = rows.equal_range(state.str());
        for (auto it = range.first; it != range.second; ++it)
            e += (e.empty() ? "`" : " or `") + fill(it->second.call, t) + "` (" + it->second.what + ")";
        return e.empty() ? "nothing more" : e;
    }
};

// When each set's removal may have begun: stamps of different processes
// can tie or cross (each is taken after its call returns, and a process may
// wait between the two), so a call that failed because its set was gone is
// judged by the kernel's answer and by the parent's stamp just before that
// removal, not by the removal's own stamp.
struct Removals {
    long long begun[NSETS + 1] = {}; // by set; 0 while it has not begun
    // A failure the kernel gives only for a set that is gone.
    bool explains(const Line &l) const
    {
        if (l.err() != "EIDRM" && l.err() != "EINVAL")
            return false;
        int set = 0;
        if (sscanf(l.call.c_str(), "semop %d", &set) != 1 || set < 1 || set > NSETS)
            set = 0;
        for (int s = 1; s <= NSETS; s++)
            if ((set == 0 || s == set) && begun[s] && l.ns >= begun[s])
                return true;
        return false;
    }
};

// The parent's first removal of each set after it began forking (not that
// of a half-made set) begins after the call before it; with no removal
// (the parent killed, the sets removed for it), after its last call.
Removals removals_of(const Trace &parent)
{
    Removals r;
    bool forking = false;
    long long before = 0;
    for (const auto &l : parent.lines) {
        forking = forking || l.call == "fork";
        int set = 0;
        if (forking && sscanf(l.call.c_str(), "rmid %d", &set) == 1 && set >= 1 && set <= NSETS && !r.begun[set])
            r.begun[set] = before ? before : l.ns;
        before = l.ns;
    }
    bool any = false;
    for (int s = 1; s <= NSETS; s++)
        any = any || r.begun[s];
    if (!any && !parent.lines.empty())
        for (int s = 1; s <= NSETS; s++)
            r.begun[s] = parent.lines.back().ns;
    return r;
}

// Rows some walk matched, by role and state (--model), or none kept.
std::set<std::string> *visited;

bool died_by_signal(const std::string &status)
{
    return status.compare(0, 7, "signal_") == 0;
}
// Whether the wait interrupted at call I (a stop, a tracer, a child's end)
// goes on: the same call must come again; the parent's may be cut in turn
// by a handler that ends the run, which then removes the sets.
bool made_again(const Trace &t, size_t i)
{
    bool last = i + 1 >= t.lines.size();
    bool handled = t.ordinal == 0 && !last && t.lines[i + 1].call == removal_of(removal(0));
    if (!handled && (last || t.lines[i + 1].call != t.lines[i].call)) {
        if (!died_by_signal(t.status))
            problem(t, i, "an interrupted wait that was not made again");
        return false;
    }
    return true;
}

// Whether a call that failed with no fault injected there may fail: a
// place not free, a set gone, a call the run lets fail for real, or a
// removal on an interruption.
bool may_fail(const Line &l, const Row &row, const State &state, const Removals &gone,
              const std::set<std::string> &allowed)
{
    std::string k = kind(l.call);
    return (k == "semop" && l.err() == "EAGAIN" && row.call.find("NOWAIT") != std::string::npos) ||
           gone.explains(l) || allowed.count(k) || state.kind == State::INTERRUPT;
}

// The state where a trace ended against the process's status.
void judge_end(const Trace &t, const Table &table, State state)
{
    State c = chain_end(state);
    if (!c.none())
        state = c;
    if (state.ended() && state.name == "interrupted") {
        if (!died_by_signal(t.status) && t.status != "exit_1")
            problem(t, t.lines.size(), "ended with " + t.status + " after removing the sets on an interruption");
        return;
    }
    if (died_by_signal(t.status)) {
        // Killed: a child's road may end anywhere; the parent's too, but
        // only by SIGKILL, as every other signal it gets removes the sets.
        if (t.ordinal != 0 || t.status == "signal_9")
            return;
        // Held back while it removed the sets at its end, a signal ends the
        // parent once its road is done.
        if (state.ended())
            return;
        problem(t, t.lines.size(), "died by " + t.status + " without removing the sets");
        return;
    }
    if (!state.ended()) {
        problem(t, t.lines.size(), "ended (" + t.status + ") where the table expected " +
                                       table.expected(state, t));
        return;
    }
    if (state.name != t.status)
        problem(t, t.lines.size(), "ended with " + t.status + " where the table ends with " + state.name);
}

// Walks one trace through its role's table.
void walk(const Trace &t, const Table &table, bool interruptible, const Removals &gone,
          const Fault &fault, const std::set<std::string> &allowed)
{
    State state = t.ordinal == 0 ? making(1, 0) : State("start");
    std::map<std::string, long> counts;
    long site_hits = 0;
    for (size_t i = 0; i < t.lines.size(); i++) {
        const Line &l = t.lines[i];
        if (l.call == "cut") {
            problem(t, i, "the trace was cut after " + std::to_string(TRACE_MAX) + " calls: the process loops");
            return;
        }
        std::string k = kind(l.call);
        counts[k]++;
        if (state.ended()) {
            problem(t, i, "a call after the process's end in the table");
            return;
        }
        State c = chain_end(state);
        if (!c.none() && !table.find(state, l.call, t))
            state = c; // a finished removal chain
        bool injected = injected_here(fault, &site_hits, t, l.call, counts["fork"], counts["semget"]);
        if (l.failed() && l.err() == "EINTR" && k == "semop") {
            if (!made_again(t, i))
                return;
            continue;
        }
        const Row *row = table.find(state, l.call, t);
        // Not once its own removal has begun: the sets' identifiers may
        // already be another program's.
        if (!row && interruptible && l.call == removal_of(removal(0)) && !state.making_or_removing() &&
            !state.ended())
            row = table.find(interrupted(0), l.call, t);
        if (!row) {
            problem(t, i, "the table expected " + table.expected(state, t));
            return;
        }
        if (visited)
            visited->insert(role_of(t) + " " + row->state.str() + " " + row->call);
        if (l.failed() && k != "print" && !injected && !may_fail(l, *row, state, gone, allowed))
            problem(t, i, "a call failed with no fault injected there, while the sets were there");
        if (injected && !l.failed())
            problem(t, i, "the call chosen to fail did not fail");
        state = l.failed() && !row->fail.none() ? row->fail : row->ok;
        // A line it cannot write ends a child at once, its status telling
        // the parent the error; the parent goes on to end the run.
        if (k == "print" && l.failed() && t.ordinal != 0) {
            std::string e = l.err();
            int n = site_errno(e.c_str(), e.size());
            state = end_with("exit_" + std::to_string(OUTPUT_FAILED + n));
            if (!n)
                problem(t, i, "a line failed with an error the trace does not name");
        }
    }
    judge_end(t, table, state);
}

} // namespace

// A family of rows the model leaves out on purpose: ROLE STATE-REGEX.
struct Allowed {
    std::string role;
    std::regex state;
};

// The allow-list LEFTOUT ("ROLE STATE-REGEX | why" a line); false when it
// cannot be read.
bool read_leftout(const char *leftout, std::vector<Allowed> &allow)
{
    std::ifstream in(leftout);
    if (!in) {
        fprintf(stderr, "tracecheck: cannot read %s\n", leftout);
        return false;
    }
    std::string s;
    while (std::getline(in, s)) {
        if (s.empty() || s[0] == '#')
            continue;
        std::istringstream w(s);
        std::string role, state;
        w >> role >> state;
        try {
            allow.push_back({role, std::regex(state)});
        } catch (const std::regex_error &) {
            fprintf(stderr, "tracecheck: bad pattern in %s: %s\n", leftout, s.c_str());
            return false;
        }
    }
    return true;
}

// Runs of the model through the tables, then the rows no run visited.
int check_model(const char *leftout, int runs, char **run)
{
    std::vector<Allowed> allow;
    if (!read_leftout(leftout, allow))
        return 2;
    std::set<std::string> seen;
    visited = &seen;
    Table barber_table(barber_rows()), client_table(client_rows());
    std::map<int, Table> parent_tables; // by the number of clients
    int most = 0;
    long calls = 0;
    for (int r = 0; r < runs; r++) {
        run_name = run[r];
        std::map<long, Trace> traces;
        bool prefix = false;
        if (!read_model_run(run[r], traces, prefix) || !traces.count(0)) {
            problems.push_back(run_name + ": no run of the model");
            continue;
        }
        Trace &parent = traces[0];
        int clients = (int)std::count_if(parent.lines.begin(), parent.lines.end(),
                                          [](const Line &l) { return l.call == "fork"; }) - 1;
        most = std::max(most, clients);
        if (!parent_tables.count(clients))
            parent_tables.emplace(clients, Table(parent_rows(clients, clients)));
        Removals gone = removals_of(parent);
        Fault none;
        for (auto &p : traces) {
            Trace &t = p.second;
            calls += (long)t.lines.size();
            if (prefix && t.status == "none")
                t.status = "signal_9"; // stopped where the run was cut, as a killed process is
            walk(t, t.ordinal == 0 ? parent_tables.at(clients) : t.ordinal == 1 ? barber_table : client_table,
                 t.ordinal == 0, gone, none, {});
        }
    }
    run_name.clear();
    visited = nullptr;
    // The rows no run visited, of the parent's table for the most clients.
    std::vector<std::pair<std::string, const Table *>> tables = {{"client", &client_table},
                                                                 {"barber", &barber_table}};
    if (parent_tables.count(most))
        tables.push_back({"parent", &parent_tables.at(most)});
    long rows = 0, unvisited = 0, left_out = 0;
    for (const auto &tb : tables)
        for (auto &r : tb.second->rows) {
            rows++;
            if (seen.count(tb.first + " " + r.first + " " + r.second.call))
                continue;
            unvisited++;
            bool ok = false;
            for (auto &a : allow)
                ok = ok || (a.role == tb.first && std::regex_match(r.first, a.state));
            if (ok) {
                left_out++;
                continue;
            }
            problems.push_back("the " + tb.first + "'s row " + r.first + " `" + r.second.call + "` (" +
                               r.second.what + "): no run of the model visited it, and " + leftout +
                               " does not leave it out");
        }
    for (size_t i = 0; i < problems.size() && i < 40; i++)
        printf("%s\n", problems[i].c_str());
    if (problems.size() > 40)
        printf("... %zu more\n", problems.size() - 40);
    printf("model: %d runs, %ld calls, %ld rows, %ld visited, %ld left out, %zu violations\n", runs, calls, rows,
           rows - unvisited, left_out, problems.size());
    return problems.empty() ? 0 : 1;
}

// One process's trace (a test's recording) through its role's table.
int check_role(const std::string &role, const char *path, const char *status)
{
    Trace t;
    if (!read_trace(path, t)) {
        fprintf(stderr, "tracecheck: no trace in %s\n", path);
        return 2;
    }
    t.status = status;
    Fault none;
    Removals gone;
    if (role == "client")
        walk(t, Table(client_rows()), false, gone, none, {});
    else if (role == "barber")
        walk(t, Table(barber_rows()), false, gone, none, {});
    else
        return 2;
    for (auto &p : problems)
        printf("%s\n", p.c_str());
    return problems.empty() ? 0 : 1;
}

// DIR/run: the fault the shim was told to inject, the calls that may fail
// for real, and the clients of a run smaller than the program's.
struct RunFile {
    Fault fault;
    std::set<std::string> allowed;
    int clients = 0;
};

int read_run_file(const std::string &dir, RunFile &r)
{
    std::ifstream in(dir + "/run");
    std::string what, value;
    while (in >> what >> value) {
        if (what == "fail") {
            if (fault_site_parse(value.c_str(), &r.fault.site) != 0) {
                fprintf(stderr, "tracecheck: bad fault site %s\n", value.c_str());
                return 2;
            }
            r.fault.given = true;
        } else if (what == "allow") {
            r.allowed.insert(value);
        } else if (what == "clients") {
            r.clients = atoi(value.c_str());
        }
    }
    return 0;
}

// Every process of the run in DIR against its role's table.
int check_run(const std::string &dir)
{
    RunFile run;
    if (int rc = read_run_file(dir, run))
        return rc;

    // One trace in memory at a time: a run's traces may be large.
    std::set<long> ordinals;
    std::error_code err;
    for (const auto &e : std::filesystem::directory_iterator(dir, err)) {
        std::string name = e.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            ordinals.insert(atol(name.c_str()));
    }
    if (err) {
        fprintf(stderr, "tracecheck: cannot read %s: %s\n", dir.c_str(), err.message().c_str());
        return 2;
    }

    std::string parent_status;
    std::map<long, std::string> status_of = read_statuses(dir, parent_status);
    Trace parent;
    if (!ordinals.count(0) || !read_trace(dir + "/0", parent)) {
        // With no standard output to write to, the program starts nothing.
        if (run.allowed.count("nothing") && ordinals.empty() && parent_status == "exit_1") {
            printf("traces: the parent ended before its first call\n");
            return 0;
        }
        printf("no trace of the parent\n");
        return 1;
    }
    parent.status = parent_status;
    Removals gone = removals_of(parent);

    long forks = std::count_if(parent.lines.begin(), parent.lines.end(),
                               [](const Line &l) { return l.call == "fork" && !l.failed(); });
    for (long o = 1; o <= forks; o++)
        if (!ordinals.count(o))
            problems.push_back("process " + std::to_string(o) + ": forked, with no trace");

    Table parent_table(run.clients ? parent_rows(run.clients, run.clients) : parent_rows()), barber_table(barber_rows()),
        client_table(client_rows());
    walk(parent, parent_table, true, gone, run.fault, run.allowed);
    long calls = (long)parent.lines.size();
    for (long o : ordinals) {
        if (o == 0)
            continue;
        Trace t;
        if (!read_trace(dir + "/" + std::to_string(o), t)) {
            problems.push_back("trace " + std::to_string(o) + ": no header");
            continue;
        }
        t.status = status_of.count(t.pid) ? status_of[t.pid] : "none";
        calls += (long)t.lines.size();
        walk(t, o == 1 ? barber_table : client_table, false, gone, run.fault, run.allowed);
    }
    for (size_t i = 0; i < problems.size() && i < 20; i++)
        printf("%s\n", problems[i].c_str());
    if (problems.size() > 20)
        printf("... %zu more\n", problems.size() - 20);
    printf("traces: %zu processes, %ld calls, %zu violations\n", ordinals.size(), calls, problems.size());
    return problems.empty() ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--role")
        return check_role(argv[2], argv[3], argv[4]);
    if (argc >= 3 && std::string(argv[1]) == "--model")
        return check_model(argv[2], argc - 3, argv + 3);
    if (argc != 2) {
        fprintf(stderr, "usage: tracecheck DIR | --role ROLE FILE STATUS | --model LEFTOUT RUN...\n");
        return 2;
    }
    return check_run(argv[1]);
}
