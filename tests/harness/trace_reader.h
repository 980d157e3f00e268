// The traces of a whole run as tests/harness/shim.cpp writes them (SHIM_TRACE_DIR:
// a file per process, "process O PID PPID" and a line per call), shoprun's
// statuses file beside them, and the model's printed runs in the same form:
// read alike by the trace check and the validator.
#ifndef TRACE_READER_H
#define TRACE_READER_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "shop.hpp"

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

// One line of a trace, "NS CALL = RESULT" or "NS CALL".
inline Line parse_line(const std::string &s)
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

inline bool read_trace(const std::string &path, Trace &t)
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

// S with each name of a line of the shop (TEXT_BARBER, ...: shop.hpp) in
// it, read whole, replaced by its text.
inline std::string with_texts(const std::string &s)
{
    std::string out;
    for (size_t p = 0; p < s.size();) {
        size_t at = s.find("TEXT_", p);
        if (at == std::string::npos) {
            out += s.substr(p);
            break;
        }
        size_t e = s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at);
        std::string name = s.substr(at, e == std::string::npos ? std::string::npos : e - at);
        out += s.substr(p, at - p);
        auto t = std::find_if(std::begin(TEXTS), std::end(TEXTS), [&](const ShopText &x) { return name == x.name; });
        out += t != std::end(TEXTS) ? t->text : name;
        p = at + name.size();
    }
    return out;
}

// A run of the model as the interposer would have traced it: each process's
// calls in the order of the simulation (a call's stamp is its place in it),
// the shop's texts for their names, a printed line's result its length.
// "@@ O end STATUS" is the process's end; "@@ prefix" marks a run cut short
// (a trail that stops at an error), whose processes may not have ended.
inline bool read_model_run(const std::string &path, std::map<long, Trace> &traces, bool &prefix)
{
    std::ifstream in(path);
    if (!in)
        return false;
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
            call = with_texts(call);
            size_t bytes = call.size() - 6 - 1; // "\n" is one byte
            call += " = " + std::to_string(bytes);
        }
        t.lines.push_back(parse_line(std::to_string(++stamp) + " " + call));
    }
    return true;
}

// DIR/statuses: how each process ended, by pid, and the parent's.
inline std::map<long, std::string> read_statuses(const std::string &dir, std::string &parent_status)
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

#endif
