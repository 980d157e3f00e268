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
#include <vector>

#include "fault_site.h"
#include "shop.hpp"

namespace {

// One row: in STATE, a call matching CALL leads to OK when it succeeds and
// to FAIL when it fails ("" = as OK). A target "end:S" is the process's end
// with status S. {n} is the client's number, {o} the process's ordinal.
struct Row {
    std::string state, call, ok, fail;
    std::string what; // cppcheck-suppress unusedStructMember
};

// Sets by the order the parent made them: 1 queue positions, 2 free places,
// 3 the barber's wake-ups, 4 registered clients.
const char *const set_name[] = {"?", "queue", "places", "wake-ups", "registered"};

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
        {"reg", "semop 4 1 0 +1 UNDO", "entry", "reg_err", "register"},
        {"reg_err", print("c{o}: ", TEXT_REGISTER_FAILED), "end:exit_1", "", "the register error line"},
        {"entry", "semop 2 1 0 -1 UNDO|NOWAIT", "in", "away", "take a place without waiting"},
        {"away", print(n, TEXT_TURNED_AWAY), "dereg", "",
         "the turned-away line"},
        {"in", print(n, TEXT_CAME_IN), "q0", "",
         "the entry line"},
        {"q0", "semop 1 1 0 -1 UNDO", "q1", "err0", "take position 0"},
        {"err0", print(n, TEXT_CLIENT_FAILED[0]), "dereg", "", "the position 0 error line"},
        {"chair", print(n, TEXT_IN_CHAIR), "wake", "",
         "the chair line"},
        {"wake", "semop 3 1 0 +1 -", "cut", "cut", "wake the barber, without undo"},
        {"cut", "sleep " + std::to_string(HAIRCUT), "bye", "", "the haircut"},
        {"bye", print(n, TEXT_LEFT), "free", "",
         "the goodbye line"},
        {"free", "semop 1 1 " + std::to_string(CHAIR) + " +1 UNDO", "place", "err3", "free the chair"},
        {"err3", print(n, TEXT_CLIENT_FAILED[3]), "dereg", "", "the chair error line"},
        {"place", "semop 2 1 0 +1 UNDO", "dereg", "dereg", "give back the place"},
        {"dereg", "semop 4 1 0 -1 UNDO", "end:exit_0", "dereg_err", "deregister"},
        {"dereg_err", print("c{o}: ", TEXT_DEREGISTER_FAILED), "end:exit_1", "", "the deregister error line"},
        {"err1", print(n, TEXT_CLIENT_FAILED[1]), "dereg", "", "the next-position error line"},
        {"err2", print(n, TEXT_CLIENT_FAILED[2]), "dereg", "", "the position-behind error line"},
    };
    // Hand over hand: take the next position, then free the one behind.
    for (int k = 1; k <= CHAIR; k++) {
        std::string q = std::to_string(k), b = std::to_string(k - 1);
        t.push_back({"q" + q, "semop 1 1 " + q + " -1 UNDO", "f" + b, "err1", "take position " + q});
        t.push_back({"f" + b, "semop 1 1 " + b + " +1 UNDO", k < CHAIR ? "q" + std::to_string(k + 1) : "chair",
                     "err2", "free position " + b});
    }
    return t;
}

std::vector<Row> barber_rows()
{
    return {
        {"start", "start", "wait", "", "the barber's first moment"},
        {"wait", "semop 3 1 0 -1 UNDO", "line", "end:exit_0", "wait for a wake-up"},
        {"line", print("", TEXT_BARBER), "wait", "",
         "the barber's line"},
    };
}

// The parent: four sets made (members set from the highest down), the
// first six clients at once and a 2-s pause after each later fork, the
// wait for no client left, then the removals. Which sets exist is part of
// the state ("/M", a bit per set), as it decides what is removed.
std::vector<Row> parent_rows(int clients = CLIENTS, int first_burst = FIRST_BURST)
{
    std::vector<Row> t;
    const int size[] = {0, CHAIR + 1, 1, 1, 1}, value[] = {0, 1, PLACES, 0, 0};
    const int removal[] = {4, 1, 3, 2};
    auto mk = [](int k, int m) {
        return k == 5 && m == 15 ? std::string("fork1") : "mk" + std::to_string(k) + "/" + std::to_string(m);
    };
    auto rm = [](int i, int m, const std::string &then) {
        return "rm" + std::to_string(i) + "/" + std::to_string(m) + "/" + then;
    };
    for (int m = 0; m < 16; m++) {
        for (int k = 1; k <= CHAIR; k++) {
            if (m >> (k - 1))
                continue; // sets are made in order: only earlier bits can be set
            std::string K = std::to_string(k), M = std::to_string(m);
            t.push_back({mk(k, m), "semget " + std::to_string(size[k]) + " 600",
                         "sv" + K + "." + std::to_string(size[k] - 1) + "/" + M, mk(k + 1, m),
                         "make set " + K + " (" + set_name[k] + "), owner only"});
            for (int j = size[k] - 1; j >= 0; j--) {
                std::string J = std::to_string(j);
                t.push_back({"sv" + K + "." + J + "/" + M,
                             "setval " + K + " " + J + " " + std::to_string(value[k]),
                             j ? "sv" + K + "." + std::to_string(j - 1) + "/" + M : mk(k + 1, m | 1 << (k - 1)),
                             "half" + K + "/" + M, "set member " + J + " of set " + K});
            }
            t.push_back({"half" + K + "/" + M, "rmid " + K, mk(k + 1, m), mk(k + 1, m),
                         "remove the half-made set " + K});
        }
    }
    // After the four creations: all made, or the error line and removals.
    for (int m = 0; m < 16; m++) {
        if (m == 15)
            continue;
        t.push_back({mk(5, m), print("", TEXT_CREATE_FAILED), rm(0, m, "c"), "",
                     "the creation error line"});
    }
    // Removal chains: rmI/M/B, the I-th of the removal order over the sets
    // in M; B the status so far: 0 kept, 1 an earlier error, 2 a removal
    // failed (its line follows), c after a failed creation (no line).
    for (int m = 0; m < 16; m++)
        for (const char *b : {"0", "1", "2", "c"})
            for (int i = 0; i <= 4; i++) {
                int next = i;
                while (next < 4 && !(m >> (removal[next] - 1) & 1))
                    next++;
                if (next == 4)
                    continue; // done: see chain_end
                std::string S = std::to_string(removal[next]);
                std::string failed = *b == 'c' ? "c" : "2";
                t.push_back({rm(i, m, b), "rmid " + S, rm(next + 1, m, b), rm(next + 1, m, failed),
                             std::string("remove set ") + S + " (" + set_name[removal[next]] + ")"});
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
    t.push_back({"final", "semop 4 1 0 +0 UNDO", rm(0, 15, "0"), "waiterr", "wait for no client left"});
    t.push_back({"final!", "semop 4 1 0 +0 UNDO", rm(0, 15, "1"), "waiterr", "wait for no client left"});
    t.push_back({"waiterr", print("", TEXT_WAIT_FAILED), rm(0, 15, "1"), "",
                 "the final wait's error line"});
    t.push_back({"rmerr", print("", TEXT_REMOVE_FAILED), "end:exit_1", "",
                 "the removal error line"});
    // Interrupted (a handled signal, or standard output's reader gone): the
    // four sets go in the same order, whatever each removal gives, and the
    // process dies by the signal (or ends with 1 when SIGPIPE was ignored).
    t.push_back({"int0", "rmid 4", "int1", "", "remove set 4 (registered) on the interruption"});
    t.push_back({"int1", "rmid 1", "int2", "", "remove set 1 (queue) on the interruption"});
    t.push_back({"int2", "rmid 3", "int3", "", "remove set 3 (wake-ups) on the interruption"});
    t.push_back({"int3", "rmid 2", "end:interrupted", "", "remove set 2 (places) on the interruption"});
    return t;
}

// Where a state whose removal chain is done leads.
std::string chain_end(const std::string &state)
{
    if (state.compare(0, 2, "rm") != 0)
        return "";
    char last = state.back();
    return last == '0' ? "end:exit_0" : last == '2' ? "rmerr" : "end:exit_1";
}

struct Line {
    long long ns = 0;
    std::string call, result; // result "" for calls that return nothing traced
    bool failed() const { return result.compare(0, 2, "-1") == 0; }
    std::string err() const { return failed() && result.size() > 3 ? result.substr(3) : ""; }
};

struct Trace {
    long ordinal = -1;
    long pid = 0;
    std::vector<Line> lines;
    std::string status = "none";
};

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
    return t.ordinal == 0 ? "parent" : t.ordinal == 1 ? "barber" : "client";
}

void problem(const Trace &t, size_t i, const std::string &what)
{
    std::ostringstream m;
    if (!run_name.empty())
        m << run_name << ": ";
    m << "process " << t.ordinal;
    if (t.ordinal == 0)
        m << " (parent)";
    else if (t.ordinal == 1)
        m << " (barber)";
    else
        m << " (client " << t.ordinal - 1 << ")";
    if (i < t.lines.size())
        m << ", call " << i + 1 << " `" << t.lines[i].call
          << (t.lines[i].result.empty() ? "" : " = " + t.lines[i].result) << "`";
    m << ": " << what;
    problems.push_back(m.str());
}

std::string fill(std::string s, const Trace &t)
{
    for (size_t p; (p = s.find("{n}")) != std::string::npos;)
        s.replace(p, 3, std::to_string(t.ordinal - 1));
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
    std::multimap<std::string, Row> rows;
    explicit Table(const std::vector<Row> &v)
    {
        for (auto &r : v)
            rows.insert({r.state, r});
    }
    const Row *find(const std::string &state, const std::string &call) const
    {
        auto range = rows.equal_range(state);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.call == call)
                return &it->second;
        return nullptr;
    }
    std::string expected(const std::string &state, const Trace &t) const
    {
        std::string e;
        auto range = rows.equal_range(state);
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
    long long begun[5] = {0, 0, 0, 0, 0}; // by set; 0 while it has not begun
    // A failure the kernel gives only for a set that is gone.
    bool explains(const Line &l) const
    {
        if (l.err() != "EIDRM" && l.err() != "EINVAL")
            return false;
        int set = 0;
        if (sscanf(l.call.c_str(), "semop %d", &set) != 1 || set < 1 || set > 4)
            set = 0;
        for (int s = 1; s <= 4; s++)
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
        if (forking && sscanf(l.call.c_str(), "rmid %d", &set) == 1 && set >= 1 && set <= 4 && !r.begun[set])
            r.begun[set] = before ? before : l.ns;
        before = l.ns;
    }
    bool any = false;
    for (int s = 1; s <= 4; s++)
        any = any || r.begun[s];
    if (!any && !parent.lines.empty())
        for (int s = 1; s <= 4; s++)
            r.begun[s] = parent.lines.back().ns;
    return r;
}

// Rows some walk matched, by role and state (--model), or none kept.
std::set<std::string> *visited;

bool died_by_signal(const std::string &status)
{
    return status.compare(0, 7, "signal_") == 0;
}

// Walks one trace through its role's table.
void walk(const Trace &t, const Table &table, bool interruptible, const Removals &gone,
          const Fault &fault, const std::set<std::string> &allowed)
{
    std::string state = "start";
    if (t.ordinal == 0)
        state = "mk1/0";
    std::map<std::string, long> counts;
    long site_hits = 0;
    for (size_t i = 0; i < t.lines.size(); i++) {
        const Line &l = t.lines[i];
        if (l.call == "cut") {
            problem(t, i, "the trace was cut after 5000 calls: the process loops");
            return;
        }
        std::string k = kind(l.call);
        counts[k]++;
        if (state.compare(0, 4, "end:") == 0) {
            problem(t, i, "a call after the process's end in the table");
            return;
        }
        std::string c = chain_end(state);
        if (!c.empty() && !table.find(state, l.call))
            state = c; // a finished removal chain
        bool injected = injected_here(fault, &site_hits, t, l.call, counts["fork"], counts["semget"]);
        if (l.failed() && l.err() == "EINTR" && k == "semop") {
            // Interrupted (a stop, a tracer, a child's end): the same call
            // must come again; the parent's may be cut in turn by a handler
            // that ends the run, which then removes the sets.
            bool handled = t.ordinal == 0 && i + 1 < t.lines.size() && t.lines[i + 1].call == "rmid 4";
            if (!handled && (i + 1 >= t.lines.size() || t.lines[i + 1].call != l.call)) {
                if (!died_by_signal(t.status))
                    problem(t, i, "an interrupted wait that was not made again");
                return;
            }
            continue;
        }
        const Row *row = nullptr;
        {
            auto range = table.rows.equal_range(state);
            for (auto it = range.first; it != range.second; ++it)
                if (fill(it->second.call, t) == l.call)
                    row = &it->second;
        }
        // Not once its own removal has begun: the sets' identifiers may
        // already be another program's.
        if (!row && interruptible && l.call == "rmid 4" && state.compare(0, 2, "mk") != 0 &&
            state.compare(0, 2, "sv") != 0 && state.compare(0, 4, "half") != 0 &&
            state.compare(0, 2, "rm") != 0 && state.compare(0, 4, "end:") != 0) {
            row = table.find("int0", "rmid 4");
        }
        if (!row) {
            problem(t, i, "the table expected " + table.expected(state, t));
            return;
        }
        if (visited)
            visited->insert(role_of(t) + " " + row->state + " " + row->call);
        if (l.failed() && k != "print" && !injected) {
            bool ok = (k == "semop" && l.err() == "EAGAIN" && row->call.find("NOWAIT") != std::string::npos) ||
                      gone.explains(l) ||
                      allowed.count(k) || state.compare(0, 3, "int") == 0;
            if (!ok)
                problem(t, i, "a call failed with no fault injected there, while the sets were there");
        }
        if (injected && !l.failed())
            problem(t, i, "the call chosen to fail did not fail");
        state = l.failed() && !row->fail.empty() ? row->fail : row->ok;
        // A line it cannot write ends a child at once, its status telling
        // the parent the error; the parent goes on to end the run.
        if (k == "print" && l.failed() && t.ordinal != 0) {
            std::string e = l.err();
            int n = site_errno(e.c_str(), e.size());
            state = "end:exit_" + std::to_string(OUTPUT_FAILED + n);
            if (!n)
                problem(t, i, "a line failed with an error the trace does not name");
        }
    }
    std::string c = chain_end(state);
    if (!c.empty())
        state = c;
    if (state == "end:interrupted") {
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
        if (state.compare(0, 4, "end:") == 0)
            return;
        problem(t, t.lines.size(), "died by " + t.status + " without removing the sets");
        return;
    }
    if (state.compare(0, 4, "end:") != 0) {
        problem(t, t.lines.size(), "ended (" + t.status + ") where the table expected " +
                                       table.expected(state, t));
        return;
    }
    if (state.substr(4) != t.status)
        problem(t, t.lines.size(), "ended with " + t.status + " where the table ends with " + state.substr(4));
}

// One line of a trace, "NS CALL = RESULT" or "NS CALL".
Line parse_line(const std::string &s)
{
    Line l;
    size_t sp = s.find(' ');
    l.ns = atoll(s.substr(0, sp).c_str());
    std::string rest = sp == std::string::npos ? "" : s.substr(sp + 1);
    size_t eq = rest.rfind(" = ");
    l.call = eq == std::string::npos ? rest : rest.substr(0, eq);
    l.result = eq == std::string::npos ? "" : rest.substr(eq + 3);
    return l;
}

bool read_trace(const std::string &path, Trace &t)
{
    std::ifstream in(path);
    std::string head;
    if (!std::getline(in, head) || sscanf(head.c_str(), "process %ld %ld", &t.ordinal, &t.pid) != 2)
        return false;
    std::string s;
    while (std::getline(in, s)) {
        if (s == "cut") { // the shim stopped writing it
            Line l;
            l.call = s;
            t.lines.push_back(l);
            break;
        }
        t.lines.push_back(parse_line(s));
    }
    return true;
}

// A run of the model as the interposer would have traced it: each process's
// calls in the order of the simulation (a call's stamp is its place in it),
// the shop's texts for their names, a printed line's result its length.
// "@@ O end STATUS" is the process's end; "@@ prefix" marks a run cut short
// (a trail that stops at an error), whose processes may not have ended.
bool read_model_run(const std::string &path, std::map<long, Trace> &traces, bool &prefix)
{
    std::ifstream in(path);
    if (!in)
        return false;
    const struct { const char *name, *text; } texts[] = {
        {"TEXT_TURNED_AWAY", TEXT_TURNED_AWAY}, {"TEXT_CAME_IN", TEXT_CAME_IN},
        {"TEXT_IN_CHAIR", TEXT_IN_CHAIR},       {"TEXT_LEFT", TEXT_LEFT},
        {"TEXT_BARBER", TEXT_BARBER},
    };
    std::string s;
    long long stamp = 0;
    while (std::getline(in, s)) {
        if (s.compare(0, 3, "@@ ") != 0)
            continue; // spin's own lines
        if (s == "@@ prefix") {
            prefix = true;
            continue;
        }
        char *after;
        long o = strtol(s.c_str() + 3, &after, 10);
        if (*after != ' ')
            continue;
        std::string call = after + 1;
        Trace &t = traces[o];
        t.ordinal = o;
        t.pid = o;
        if (call.compare(0, 4, "end ") == 0) {
            t.status = call.substr(4);
            continue;
        }
        if (call.compare(0, 6, "print ") == 0) {
            for (auto &x : texts)
                for (size_t p; (p = call.find(x.name)) != std::string::npos;)
                    call.replace(p, strlen(x.name), x.text);
            size_t bytes = call.size() - 6 - 1; // "\n" is one byte
            call += " = " + std::to_string(bytes);
        }
        t.lines.push_back(parse_line(std::to_string(++stamp) + " " + call));
    }
    return true;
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
            if (seen.count(tb.first + " " + r.second.state + " " + r.second.call))
                continue;
            unvisited++;
            bool ok = false;
            for (auto &a : allow)
                ok = ok || (a.role == tb.first && std::regex_match(r.second.state, a.state));
            if (ok) {
                left_out++;
                continue;
            }
            problems.push_back("the " + tb.first + "'s row " + r.second.state + " `" + r.second.call + "` (" +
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

// DIR/statuses: how each process ended, by pid, and the parent's.
std::map<long, std::string> read_statuses(const std::string &dir, std::string &parent_status)
{
    std::map<long, std::string> status_of;
    parent_status = "none";
    std::ifstream in(dir + "/statuses");
    std::string who, st;
    while (in >> who >> st) {
        if (who == "parent")
            parent_status = st;
        else
            status_of[atol(who.c_str())] = st;
    }
    return status_of;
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
