#include "check.hpp"

#include <algorithm>
#include <cstdio>

LogCheck::LogCheck(int clients, bool partial, bool keep_visits)
    : partial_(partial), shop_(clients, keep_visits)
{
}

// Whether the next violation is one of the few kept: only those are worded.
bool LogCheck::keeps_next()
{
    v_.violation_count++;
    return v_.violations.size() < 10;
}

void LogCheck::record(long at, const std::string &what)
{
    v_.violations.push_back(at < 0 ? what : "line " + std::to_string(at + 1) + ": " + what);
    v_.violation_lines.push_back(at + 1);
}

// A client still inside shows a line at `at`: it was there at every crowd
// that came after its previous line. Each crowd is visited at most as often
// as it needs clients, so this stays linear.
void LogCheck::confirm(int client, long at)
{
    const Visit &k = shop_.visit(client);
    // Returns whether a crowd became real.
    auto count = [&](std::map<long, int> &crowds, auto what) {
        bool found = false;
        for (auto c = crowds.upper_bound(k.last); c != crowds.end() && c->first < at;) {
            if (--c->second > 0) {
                ++c;
                continue;
            }
            violation(c->first, what);
            found = true;
            c = crowds.erase(c);
        }
        return found;
    };
    if ((k.state == INSIDE || k.state == SEATED) &&
        count(crowd_inside_, [] { return std::to_string(PLACES + 1) + " clients inside"; }))
        v_.most_inside = std::max(v_.most_inside, PLACES + 1);
    if (k.state == SEATED)
        count(crowd_chair_, [] { return std::string("2 clients in the chair"); });
}

namespace {

std::string who(int c)
{
    return "client " + std::to_string(c);
}

} // namespace

// A barber line after its client's goodbye, or one taken back from it.
void LogCheck::late(const LateChange &c)
{
    if (c.taken_back) {
        v_.late_count--;
        for (size_t i = 0; i < v_.late_lines.size(); i++)
            if (v_.late_lines[i] == c.line + 1) {
                v_.lates.erase(v_.lates.begin() + (long)i);
                v_.late_lines.erase(v_.late_lines.begin() + (long)i);
                break;
            }
        return;
    }
    const Visit &k = shop_.visit(c.client);
    v_.late_count++;
    if (v_.lates.size() < 10) {
        v_.lates.push_back("line " + std::to_string(c.line + 1) + ": the barber line of " +
                           who(c.client) + " (in the chair from line " + std::to_string(k.chair + 1) +
                           ") comes after its goodbye at line " + std::to_string(k.left + 1));
        v_.late_lines.push_back(c.line + 1);
    }
}

// A served client's time in the chair is over, and no barber line fell for it.
void LogCheck::lost(int client)
{
    const Visit &k = shop_.visit(client);
    if (!partial_)
        violation(k.chair, [&] {
            return who(client) + " in the chair (lines " + std::to_string(k.chair + 1) + " to " +
                   std::to_string(k.left + 1) + ") has no barber line";
        });
}

void LogCheck::judge_barber(const Step &s, long at)
{
    for (const LateChange &c : s.late)
        if (c.client)
            late(c);
    if (s.barber == SECOND)
        violation(at, [&] { return "a second barber line for " + who(s.in_chair) + " in the chair"; });
    else if (s.barber == NOBODY)
        violation(at, "the barber starts a haircut with nobody in the chair");
}

long LogCheck::barber_line(int client) const
{
    return shop_.has(client) ? shop_.visit(client).barber + 1 : 0;
}

bool LogCheck::barber_late(int client) const
{
    return shop_.has(client) && shop_.visit(client).late;
}

ParsedLine LogCheck::line(const std::string &text)
{
    return line(text.data(), text.size());
}

ParsedLine LogCheck::line(const char *text, size_t n)
{
    if (n > 0 && text[n - 1] == '\r') {
        v_.crlf_lines++;
        n--;
    }
    ParsedLine p = parse_text(text, n);
    feed(p);
    return p;
}

// A line at the door: each client comes to it once, and the first burst
// before the first paced client.
void LogCheck::entry(const ParsedLine &l, long at, Road was)
{
    if (was != FRESH)
        violation(at, [&] {
            return who(l.client) + (l.kind == CAME_IN ? " comes in" : " is turned away") + " after an earlier line";
        });
    else if (l.client <= FIRST_BURST && first_paced_)
        violation(at, [&] {
            return who(l.client) + " of the first burst comes to the door after " + who(first_paced_) +
                   ": the pause after the burst is missing";
        });
}

void LogCheck::came_in(long at)
{
    int inside = shop_.inside();
    if (inside > PLACES && !partial_)
        violation(at, [&] { return std::to_string(inside) + " clients inside"; });
    else if (inside > PLACES)
        crowd_inside_[at] = PLACES; // the others needed to make the crowd real
    v_.most_inside = std::max(v_.most_inside, partial_ ? std::min(inside, PLACES) : inside);
}

// A client reached the chair from the queue: one at a time, and after the
// burst in the order they came in.
void LogCheck::reached_chair(int client, long at)
{
    const Visit &k = shop_.visit(client);
    if (at - k.in > v_.longest_wait) {
        v_.longest_wait = at - k.in;
        v_.longest_wait_client = client;
    }
    if (shop_.seated() > 1 && !partial_)
        violation(at, [&] { return std::to_string(shop_.seated()) + " clients in the chair"; });
    else if (shop_.seated() > 1)
        crowd_chair_[at] = 1;
    if (client > FIRST_BURST) {
        if (k.order < last_chair_order_)
            violation(at, [&] { return who(client) + " overtakes a client who came in before it"; });
        last_chair_order_ = std::max(last_chair_order_, (long)k.order);
    }
}

// A line of a client of the run, judged on what it did to the shop.
void LogCheck::judge(const ParsedLine &l, const Step &s, long at)
{
    if (l.client > FIRST_BURST && first_paced_ == 0)
        first_paced_ = l.client;
    switch (l.kind) {
    case TURNED_AWAY:
        entry(l, at, s.was);
        break;
    case CAME_IN:
        entry(l, at, s.was);
        came_in(at);
        break;
    case IN_CHAIR:
        if (s.was != INSIDE) {
            violation(at, [&] { return who(l.client) + " reaches the chair without being in the queue"; });
            break;
        }
        if (s.lost)
            lost(s.lost);
        reached_chair(l.client, at);
        break;
    case LEFT:
        if (s.was != SEATED)
            violation(at, [&] { return who(l.client) + " leaves without having been in the chair"; });
        break;
    case CLIENT_ERROR:
    case CHILD_ERROR:
        v_.errors++;
        if (!partial_)
            violation(at, [&] { return who(l.client) + " reports a failure"; });
        break;
    default:
        break;
    }
}

void LogCheck::feed(const ParsedLine &l)
{
    long i = v_.lines++;
    bool of_client = l.kind != UNKNOWN && l.kind != BARBER && l.kind != PARENT_ERROR;
    if (of_client && partial_ && shop_.has(l.client))
        confirm(l.client, i); // before the line moves it
    Step s = shop_.feed(l);
    v_.barber_lines = shop_.barber_lines();
    if (l.kind == UNKNOWN) {
        violation(i, "not a line of the shop");
    } else if (l.kind == BARBER) {
        judge_barber(s, i);
    } else if (l.kind == PARENT_ERROR) {
        v_.errors++;
        if (!partial_)
            violation(i, "the driver reports a failure");
    } else if (!shop_.has(l.client)) {
        violation(i, "no such client");
    } else {
        judge(l, s, i);
    }
}

Verdict LogCheck::finish(bool ends_whole)
{
    if (!ends_whole)
        violation(-1, "the last line is not whole");
    int open = 0, first = 0;
    for (int c = 1; c <= shop_.clients(); c++) {
        Road s = shop_.visit(c).state;
        v_.missing += s == FRESH;
        v_.unfinished += s == INSIDE || s == SEATED;
        if (s != GONE && s != SERVED && !open++)
            first = c;
    }
    if (!partial_ && open)
        violation(-1, [&] { return std::to_string(open) +
                          (open == 1 ? " client never finishes its visit (first: client "
                                     : " clients never finish their visit (first: client ") +
                          std::to_string(first) + ")"; });
    for (int c : shop_.finish())
        lost(c);
    v_.served = shop_.served();
    v_.turned_away = shop_.turned_away();
    v_.reached_chair = shop_.reached_chair();
    v_.kept = v_.violation_count == 0 && v_.late_count == 0;
    return v_;
}

Verdict check_log(const std::vector<ParsedLine> &lines, bool ends_whole, int clients,
                  bool partial)
{
    LogCheck check(clients, partial);
    for (const ParsedLine &l : lines)
        check.feed(l);
    return check.finish(ends_whole);
}

std::string describe(const Verdict &v, bool partial)
{
    char buf[512];
    snprintf(buf, sizeof buf,
             "lines: %ld\nserved: %d\nturned away: %d\nmost inside: %d\nbarber lines: %d\n",
             v.lines, v.served, v.turned_away, v.most_inside, v.barber_lines);
    std::string s = buf;
    if (v.crlf_lines)
        s += "CR LF line ends: " + std::to_string(v.crlf_lines) + ", read as plain ones\n";
    if (v.longest_wait >= 0)
        s += "longest wait in lines of the log: " + std::to_string(v.longest_wait) +
             " (client " + std::to_string(v.longest_wait_client) + ")\n";
    if (partial || v.errors || v.unfinished)
        s += "unfinished: " + std::to_string(v.unfinished) + "\nmissing: " +
             std::to_string(v.missing) + "\nerror lines: " +
             std::to_string(v.errors) + "\n";
    for (const std::string &w : v.violations)
        s += "violation: " + w + "\n";
    if (v.violation_count > (long)v.violations.size())
        s += "violation: ... " + std::to_string(v.violation_count - (long)v.violations.size()) +
             " more\n";
    if (v.late_count)
        s += "late barber lines: " + std::to_string(v.late_count) + "\n";
    for (const std::string &w : v.lates)
        s += "late: " + w + "\n";
    if (v.late_count > (long)v.lates.size())
        s += "late: ... " + std::to_string(v.late_count - (long)v.lates.size()) + " more\n";
    return s + "protocol: " + verdict_text(v) + "\n";
}

int exit_status(const Verdict &v)
{
    return v.violation_count ? 1 : v.late_count ? 3 : 0;
}

const char *verdict_text(const Verdict &v)
{
    return v.violation_count ? "broken" : v.late_count ? "kept but for late barber lines" : "kept";
}
