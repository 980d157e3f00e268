#include "check.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

const char *const PARENT_TEXTS[] = {TEXT_CREATE_FAILED, TEXT_FORK_FAILED, TEXT_WAIT_FAILED,
                                     TEXT_REMOVE_FAILED};

// A number as the program prints it: decimal, no sign, no leading zero.
size_t number(const std::string &s, size_t at, int &value)
{
    size_t i = at;
    long v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - at < 9)
        v = v * 10 + (s[i++] - '0');
    if (i == at || (s[at] == '0' && i - at > 1) || (i < s.size() && s[i] >= '0' && s[i] <= '9'))
        return 0;
    value = (int)v;
    return i;
}

} // namespace

ParsedLine parse_line(const std::string &line)
{
    if (line == TEXT_BARBER)
        return {BARBER, 0};
    if (std::any_of(std::begin(PARENT_TEXTS), std::end(PARENT_TEXTS),
                    [&](const char *t) { return line == t; }))
        return {PARENT_ERROR, 0};
    int n = 0;
    bool child = !line.empty() && line[0] == 'c';
    size_t i = number(line, child ? 1 : 0, n);
    if (i == 0 || line.compare(i, 2, ": ") != 0)
        return {UNKNOWN, 0};
    std::string rest = line.substr(i + 2);
    if (child) {
        if ((rest == "Blad 1!" || rest == "Blad2!") && n >= 2)
            return {CHILD_ERROR, n - 1};
        return {UNKNOWN, 0};
    }
    if (rest == TEXT_TURNED_AWAY) return {TURNED_AWAY, n};
    if (rest == TEXT_CAME_IN) return {CAME_IN, n};
    if (rest == TEXT_IN_CHAIR) return {IN_CHAIR, n};
    if (rest == TEXT_LEFT) return {LEFT, n};
    if (rest == "Blad 0!" || rest == "Blad 1!" || rest == "Blad 2!" || rest == "Blad 3!")
        return {CLIENT_ERROR, n};
    return {UNKNOWN, 0};
}

LogCheck::LogCheck(int clients, bool partial)
    : clients_(clients), partial_(partial), cs_((size_t)clients + 1)
{
}

void LogCheck::violation(long at, const std::string &what)
{
    v_.violation_count++;
    if (v_.violations.size() < 10) {
        v_.violations.push_back(at < 0 ? what : "line " + std::to_string(at + 1) + ": " + what);
        v_.violation_lines.push_back(at + 1);
    }
}

void LogCheck::leave(const Client &k)
{
    if (k.state == INSIDE || k.state == SEATED)
        inside_--;
    if (k.state == SEATED)
        seated_--;
}

// A client still inside shows a line at `at`: it was there at every crowd
// that came after its previous line. Each crowd is visited at most as often
// as it needs clients, so this stays linear.
void LogCheck::confirm(int client, long at)
{
    const Client &k = cs_[(size_t)client];
    // Returns whether a crowd became real.
    auto count = [&](std::map<long, int> &crowds, const std::string &what) {
        bool found = false;
        for (auto c = crowds.upper_bound(k.last_line); c != crowds.end() && c->first < at;) {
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
        count(crowd_inside_, std::to_string(PLACES + 1) + " clients inside"))
        v_.most_inside = std::max(v_.most_inside, PLACES + 1);
    if (k.state == SEATED)
        count(crowd_chair_, "2 clients in the chair");
}

// Gives a client its barber line; one after its goodbye is a late line.
void LogCheck::give(int client, long at)
{
    Client &k = cs_[(size_t)client];
    if (k.late) {
        // Taken back: the line it had goes to the client before it.
        v_.late_count--;
        for (size_t i = 0; i < v_.late_lines.size(); i++)
            if (v_.late_lines[i] == k.barber + 1) {
                v_.lates.erase(v_.lates.begin() + (long)i);
                v_.late_lines.erase(v_.late_lines.begin() + (long)i);
                break;
            }
    }
    k.barber = at;
    k.late = k.state == SERVED && at > k.left_line;
    if (!k.late)
        return;
    v_.late_count++;
    if (v_.lates.size() < 10) {
        v_.lates.push_back("line " + std::to_string(at + 1) + ": the barber line of client " +
                           std::to_string(client) + " (in the chair from line " +
                           std::to_string(k.chair_line + 1) + ") comes after its goodbye at line " +
                           std::to_string(k.left_line + 1));
        v_.late_lines.push_back(at + 1);
    }
}

// A client's time in the chair is over, and no barber line fell for it.
void LogCheck::lost(int client)
{
    const Client &k = cs_[(size_t)client];
    if (k.state != SERVED) {
        dead_unwoken_++; // it died in the chair: its line may come at any later point
        return;
    }
    if (!partial_)
        violation(k.chair_line, "client " + std::to_string(client) + " in the chair (lines " +
                                    std::to_string(k.chair_line + 1) + " to " +
                                    std::to_string(k.left_line + 1) + ") has no barber line");
}

// Each client in the chair gives one wake-up, from its chair line, and the
// barber prints its lines in the order of the wake-ups: at once, while the
// client sits 3 s before its goodbye, but a stop in between can hold a line
// past the goodbye and past the next client's chair line. So a barber line
// goes to the client in the chair; when that one has its line already, the
// line it had was the previous client's, late, and this one is its own. A
// line lost changes the account of its own client alone. An earlier client
// that never said goodbye died there (a run with a fault) and can have had
// its line at any later point, so it is matched last.
void LogCheck::barber(long at)
{
    int h = last_seated_;
    Client *k = h ? &cs_[(size_t)h] : nullptr;
    if (k && k->barber < 0) {
        give(h, at);
    } else if (k && before_) {
        give(before_, k->barber);
        before_ = 0;
        give(h, at);
    } else if (dead_unwoken_ > 0) {
        dead_unwoken_--;
    } else if (k && k->state == SEATED) {
        violation(at, "a second barber line for client " + std::to_string(h) + " in the chair");
    } else {
        violation(at, "the barber starts a haircut with nobody in the chair");
    }
}

long LogCheck::barber_line(int client) const
{
    return client >= 1 && client <= clients_ ? cs_[(size_t)client].barber + 1 : 0;
}

bool LogCheck::barber_late(int client) const
{
    return client >= 1 && client <= clients_ && cs_[(size_t)client].late;
}

ParsedLine LogCheck::line(const std::string &text)
{
    ParsedLine p;
    if (!text.empty() && text.back() == '\r') {
        v_.crlf_lines++;
        p = parse_line(text.substr(0, text.size() - 1));
    } else {
        p = parse_line(text);
    }
    feed(p);
    return p;
}

void LogCheck::feed(const ParsedLine &l)
{
    long i = v_.lines++;
    auto who = [](int c) { return "client " + std::to_string(c); };
    if (l.kind == UNKNOWN) {
        violation(i, "not a line of the shop");
        return;
    }
    if (l.kind == BARBER) {
        v_.barber_lines++;
        barber(i);
        return;
    }
    if (l.kind == PARENT_ERROR) {
        v_.errors++;
        if (!partial_)
            violation(i, "the driver reports a failure");
        return;
    }
    if (l.client < 1 || l.client > clients_) {
        violation(i, "no such client");
        return;
    }
    if (partial_)
        confirm(l.client, i);
    Client &k = cs_[(size_t)l.client];
    if (l.client > FIRST_BURST && first_paced_ == 0)
        first_paced_ = l.client;
    bool entry = l.kind == TURNED_AWAY || l.kind == CAME_IN;
    if (entry && k.state != FRESH) {
        violation(i, who(l.client) + (l.kind == CAME_IN ? " comes in" : " is turned away") +
                         " after an earlier line");
        entry = false;
    } else if (entry && l.client <= FIRST_BURST && first_paced_) {
        violation(i, who(l.client) + " of the first burst comes to the door after " +
                         who(first_paced_) + ": the pause after the burst is missing");
    }
    switch (l.kind) {
    case TURNED_AWAY:
        if (!entry)
            break;
        k.state = GONE;
        v_.turned_away++;
        break;
    case CAME_IN:
        if (!entry)
            break;
        k.state = INSIDE;
        k.came_in = came_in_++;
        k.came_in_line = i;
        ++inside_;
        if (inside_ > PLACES && !partial_)
            violation(i, std::to_string(inside_) + " clients inside");
        else if (inside_ > PLACES)
            crowd_inside_[i] = PLACES; // the others needed to make the crowd real
        v_.most_inside = std::max(v_.most_inside, partial_ ? std::min(inside_, PLACES) : inside_);
        break;
    case IN_CHAIR:
        if (k.state != INSIDE) {
            violation(i, who(l.client) + " reaches the chair without being in the queue");
            break;
        }
        k.state = SEATED;
        k.chair_line = i;
        v_.reached_chair++;
        // The barber line of the client two chairs back can no longer come.
        if (before_)
            lost(before_);
        before_ = last_seated_ && cs_[(size_t)last_seated_].barber < 0 ? last_seated_ : 0;
        last_seated_ = l.client;
        if (i - k.came_in_line > v_.longest_wait) {
            v_.longest_wait = i - k.came_in_line;
            v_.longest_wait_client = l.client;
        }
        if (++seated_ > 1 && !partial_)
            violation(i, std::to_string(seated_) + " clients in the chair");
        else if (seated_ > 1)
            crowd_chair_[i] = 1;
        if (l.client > FIRST_BURST) {
            if (k.came_in < last_chair_order_)
                violation(i, who(l.client) + " overtakes a client who came in before it");
            last_chair_order_ = std::max(last_chair_order_, k.came_in);
        }
        break;
    case LEFT:
        if (k.state != SEATED) {
            violation(i, who(l.client) + " leaves without having been in the chair");
            break;
        }
        leave(k);
        k.state = SERVED;
        k.left_line = i;
        v_.served++;
        break;
    case CLIENT_ERROR:
    case CHILD_ERROR:
        v_.errors++;
        if (!partial_)
            violation(i, who(l.client) + " reports a failure");
        break;
    default:
        break;
    }
    k.last_line = i;
}

Verdict LogCheck::finish(bool ends_whole)
{
    if (!ends_whole)
        violation(-1, "the last line is not whole");
    int open = 0, first = 0;
    for (int c = 1; c <= clients_; c++) {
        State s = cs_[(size_t)c].state;
        v_.missing += s == FRESH;
        v_.unfinished += s == INSIDE || s == SEATED;
        if (s != GONE && s != SERVED && !open++)
            first = c;
    }
    if (!partial_) {
        if (open)
            violation(-1, std::to_string(open) +
                              (open == 1 ? " client never finishes its visit (first: client "
                                         : " clients never finish their visit (first: client ") +
                              std::to_string(first) + ")");
    }
    for (int c : {before_, last_seated_})
        if (c && cs_[(size_t)c].barber < 0 && cs_[(size_t)c].state == SERVED)
            lost(c);
    before_ = 0;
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
