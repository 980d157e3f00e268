#include "check.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

LogCheck::LogCheck(int clients, bool partial, bool keep_visits)
    : partial_(partial), shop_(clients, keep_visits), first_violation_(LONG_MAX), first_late_(LONG_MAX)
{
}

// A finding the end of the run may explain: decided at the end of the log.
bool LogCheck::keeps_next_ending()
{
    ending_count_++;
    return endings_.size() < 10;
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
    if (at >= 0)
        first_violation_ = std::min(first_violation_, at);
}

// A client still inside shows a line at `at`: it was there at every crowd
// that came after its previous line. Each crowd is visited at most as often
// as it needs clients, so this stays linear.
void LogCheck::confirm(int client, long at)
{
    const Visit &k = shop_.visit(client);
    // Returns whether a crowd became real.
    // The crowds after its last line are all those since then: each one it
    // is a part of needs one fewer, and those it completes leave, so a crowd
    // is passed over only as often as it needs clients.
    auto count = [&](std::deque<Crowd> &crowds, auto what) {
        bool found = false;
        auto from = std::upper_bound(crowds.begin(), crowds.end(), (long)k.last,
                                     [](long l, const Crowd &c) { return l < c.at(); });
        auto out = from, c = from;
        for (; c != crowds.end() && c->at() < at; ++c) {
            if (c->one_fewer() > 0) {
                *out++ = *c;
                continue;
            }
            violation(c->at(), what);
            found = true;
        }
        crowds.erase(out, c);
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

// The first of lines counted from 1 (0: none), from 0; LONG_MAX: none.
long first_of(const std::vector<long> &lines)
{
    long f = LONG_MAX;
    for (long l : lines)
        if (l > 0)
            f = std::min(f, l - 1);
    return f;
}

} // namespace

// A barber line after its client's goodbye; or one no longer its.
void LogCheck::late(const BarberChange &c)
{
    if (c.was_late) {
        v_.late_count--;
        for (size_t i = 0; i < v_.late_lines.size(); i++)
            if (v_.late_lines[i] == c.was + 1) {
                v_.lates.erase(v_.lates.begin() + (long)i);
                v_.late_lines.erase(v_.late_lines.begin() + (long)i);
                first_late_ = first_of(v_.late_lines);
                break;
            }
    }
    const Visit &k = shop_.visit(c.client);
    if (!k.late)
        return;
    int client = c.client;
    v_.late_count++;
    if (v_.lates.size() < 10) {
        v_.lates.push_back("line " + std::to_string(k.barber + 1) + ": the barber line of " +
                           who(client) + " (in the chair from line " + std::to_string(k.chair + 1) +
                           ") comes after its goodbye at line " + std::to_string(k.left + 1));
        v_.late_lines.push_back(k.barber + 1);
        first_late_ = std::min(first_late_, (long)k.barber);
    }
}

// The log has ended, and a served client has had no barber line.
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
    for (const BarberChange &c : s.changed)
        late(c);
    if (s.barber == SECOND)
        violation(at, [&] { return "a second barber line for " + who(s.in_chair) + " in the chair"; });
    else if (s.barber == NOBODY)
        violation(at, "the barber starts a haircut with nobody in the chair");
}

long LogCheck::first_finding() const
{
    // Kept as they change: the picture asks at every line.
    long f = std::min(first_violation_, first_late_);
    if (!endings_.empty())
        f = std::min(f, endings_.front().first);
    if (!partial_ && shop_.first_given_up() >= 0)
        f = std::min(f, shop_.first_given_up());
    return f == LONG_MAX ? -1 : f;
}

// The shop's counts are the replay's, read where they are wanted.
void LogCheck::counts(Verdict &v) const
{
    v.served = shop_.served();
    v.turned_away = shop_.turned_away();
    v.barber_lines = shop_.barber_lines();
}

long LogCheck::barber_line(int client) const
{
    return shop_.has(client) ? shop_.visit(client).barber + 1 : 0;
}

ParsedLine LogCheck::line(const std::string &text)
{
    return line(text.data(), text.size());
}

namespace {

// Whether a text is the start of a line of the shop: a line cut short.
bool begins_a_line(const std::string &t)
{
    auto starts = [&](const std::string &whole) { return whole.compare(0, t.size(), t) == 0; };
    if (starts(TEXT_BARBER) || starts(TEXT_CREATE_FAILED) || starts(TEXT_FORK_FAILED) ||
        starts(TEXT_WAIT_FAILED) || starts(TEXT_REMOVE_FAILED))
        return true;
    bool child = t[0] == 'c';
    size_t digits = t.find_first_not_of("0123456789", child ? 1 : 0);
    if (digits == (child ? 1u : 0u))
        return false;
    if (digits == std::string::npos)
        return true;
    std::string rest = t.substr(digits);
    std::vector<std::string> texts;
    if (child) {
        texts = {TEXT_REGISTER_FAILED, TEXT_DEREGISTER_FAILED};
    } else {
        texts = {TEXT_TURNED_AWAY, TEXT_CAME_IN, TEXT_IN_CHAIR, TEXT_LEFT};
        texts.insert(texts.end(), std::begin(TEXT_CLIENT_FAILED), std::end(TEXT_CLIENT_FAILED));
    }
    return std::any_of(texts.begin(), texts.end(), [&](const std::string &x) {
        return (": " + x).compare(0, rest.size(), rest) == 0;
    });
}

} // namespace

ParsedLine LogCheck::last_line(const std::string &text)
{
    return last_line(text.data(), text.size());
}

ParsedLine LogCheck::last_line(const char *text, size_t n)
{
    ParsedLine p = parse_text(text, n);
    if (p.kind != UNKNOWN || n == 0 || !begins_a_line(std::string(text, n)))
        return line(text, n);
    // Counted, but it moves nobody: what it would have said is cut off.
    torn_prefix_ = true;
    v_.lines++;
    return p;
}

// A line at the door: each client comes to it once. A client of the first
// burst after the first paced one is told, not judged: a fresh process may
// be held up past the pause (a loaded machine, a stop and continue), and
// the parent's pauses are its call trace's to judge.
void LogCheck::entry(const ParsedLine &l, long at, Road was)
{
    if (was != FRESH)
        violation(at, [&] {
            return who(l.client) + (l.kind == CAME_IN ? " comes in" : " is turned away") + " after an earlier line";
        });
    else if (l.client <= FIRST_BURST && first_paced_ && late_burst_++ == 0)
        first_late_burst_ = who(l.client) + " of the first burst comes to the door at line " +
                            std::to_string(at + 1) + ", after " + who(first_paced_);
}

// A client's first line at the door. After the burst the parent forks one
// client a pause, so their door lines come in their order: a client that
// comes after a later one is told, with the clients it came after (each of
// them passed at most once, as those left form rising runs).
void LogCheck::arrival(int client, long at, Road was)
{
    if (was != FRESH || client <= FIRST_BURST)
        return;
    if (client < last_door_) {
        long back = last_door_ - client;
        if (reordered_ == 0)
            first_reordered_ = who(last_door_) + "'s first line (line " + std::to_string(last_door_line_ + 1) +
                               ") comes before that of " + who(client) + " (line " + std::to_string(at + 1) +
                               "), who arrived " + std::to_string(back) + (back == 1 ? " client" : " clients") +
                               " earlier";
        reordered_back_ = std::max(reordered_back_, back);
        while (!ahead_.empty() && ahead_.back().first > client) {
            reordered_ += ahead_.back().second - ahead_.back().first + 1;
            ahead_.pop_back();
        }
    }
    if (!ahead_.empty() && ahead_.back().second == client - 1)
        ahead_.back().second = client;
    else
        ahead_.emplace_back(client, client);
    if (client > last_door_) {
        last_door_ = client;
        last_door_line_ = at;
    }
}

namespace {

// What failed, by the driver's step.
const char *const DRIVER_FAILED[] = {
    "the driver could not make the semaphore sets",
    "the driver could not start a process of the shop (fork failed)",
    "the driver's wait for the clients failed",
    "the driver could not remove a semaphore set",
};

} // namespace

// A driver's error line is the run failing, not the protocol broken. Its
// steps print one line each at most, in their order; one that could not
// make the sets prints the run's only line.
void LogCheck::driver(DriverStep step, long at)
{
    if (!driver_.empty() && step <= driver_.back().second)
        violation(at, [&] {
            return std::string(DRIVER_FAILED[step]) + ", after its line " +
                   std::to_string(driver_.back().first + 1) + " (each step of the driver fails once at most, in "
                   "their order)";
        });
    else if (step == CREATING && at > 0)
        violation(at, "the driver could not make the semaphore sets, after lines of the shop");
    else if (driver_.size() < 4) {
        driver_.emplace_back(at, step);
        after_creating_ = step == CREATING;
    }
}

// Inline: judged at every coming in.
inline void LogCheck::came_in(long at)
{
    int inside = shop_.inside();
    if (inside > PLACES && !partial_)
        violation(at, [&] { return std::to_string(inside) + " clients inside"; });
    else if (inside > PLACES)
        crowd_inside_.emplace_back(at, PLACES); // the others needed to make the crowd real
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
        crowd_chair_.emplace_back(at, 1);
    if (client > FIRST_BURST) {
        if (k.order < last_chair_order_)
            note_overtaking(client, at);
        if (k.order > last_chair_order_) {
            last_chair_order_ = k.order;
            last_chair_client_ = client;
        }
    }
}

// Clients reach the chair in the order they took the first queue position,
// but a client prints its coming in before it waits for that position: one
// held up between the two is passed by a later one, with no breach. So an
// order of chair lines other than that of coming in is told, not judged.
void LogCheck::note_overtaking(int client, long at)
{
    if (overtaken_++ == 0)
        first_overtaken_ = who(client) + " reaches the chair at line " + std::to_string(at + 1) +
                           " after " + who(last_chair_client_) + ", who came in after it";
}

// A line of a client of the run, judged on what it did to the shop.
void LogCheck::judge(const ParsedLine &l, const Step &s, long at)
{
    if (l.client > FIRST_BURST && first_paced_ == 0)
        first_paced_ = l.client;
    switch (l.kind) {
    case TURNED_AWAY:
        entry(l, at, s.was);
        arrival(l.client, at, s.was);
        break;
    case CAME_IN:
        entry(l, at, s.was);
        arrival(l.client, at, s.was);
        came_in(at);
        break;
    case IN_CHAIR:
        if (s.was != INSIDE) {
            violation(at, [&] { return who(l.client) + " reaches the chair without being in the queue"; });
            break;
        }
        reached_chair(l.client, at);
        break;
    case LEFT:
        if (s.was != SEATED)
            violation(at, [&] { return who(l.client) + " leaves without having been in the chair"; });
        break;
    case CLIENT_ERROR:
    case CHILD_ERROR:
        v_.errors++;
        if (first_error_ < 0)
            first_error_ = at;
        if (!partial_)
            ending(at, [&] { return who(l.client) + " reports a failure"; });
        break;
    default:
        break;
    }
}

void LogCheck::feed(const ParsedLine &l)
{
    long i = v_.lines++;
    if (after_creating_ && l.kind != PARENT_ERROR) {
        after_creating_ = false;
        violation(i, [&] {
            return "a line after the driver could not make the sets (line " + std::to_string(driver_[0].first + 1) +
                   ")";
        });
    }
    bool of_client = l.kind != UNKNOWN && l.kind != BARBER && l.kind != PARENT_ERROR;
    if (of_client && partial_ && shop_.has(l.client))
        confirm(l.client, i); // before the line moves it
    Step s = shop_.feed(l);
    if (l.kind == UNKNOWN) {
        violation(i, "not a line of the shop");
    } else if (l.kind == BARBER) {
        judge_barber(s, i);
    } else if (l.kind == PARENT_ERROR) {
        v_.errors++;
        driver(l.step, i);
    } else if (!shop_.has(l.client)) {
        violation(i, "no such client");
    } else {
        last_client_ = std::max(last_client_, l.client);
        if (first_error_ >= 0 && l.kind != TURNED_AWAY && l.kind != CLIENT_ERROR &&
            l.kind != CHILD_ERROR) {
            if ((size_t)l.client >= went_on_.size())
                went_on_.resize((size_t)l.client + 1);
            went_on_[(size_t)l.client] = true;
        }
        judge(l, s, i);
    }
}

// A run far from the shop's own timing was held back: the parent keeps its
// pace, so a stalled shop turns more away; a parent held back brings fewer
// in a haircut, and more are served.
void LogCheck::note_timing()
{
    int n = shop_.clients();
    if (n <= FIRST_BURST || v_.missing || v_.unfinished)
        return;
    long expected = expected_served(n);
    long off = v_.served - expected;
    if (std::labs(off) <= std::max(n / 10, PLACES))
        return;
    v_.notes.push_back(std::to_string(v_.served) + " served and " + std::to_string(v_.turned_away) +
                       " turned away, where the shop's own timing gives about " +
                       std::to_string(expected) + " and " + std::to_string(n - expected) + ": " +
                       (off < 0 ? "the shop was held back while its arrivals kept their pace (a reader "
                                  "that stalled the output, a loaded machine), so more found it full"
                                : "the arrivals were held back (a loaded machine slowed the parent), "
                                  "so fewer found the shop full"));
}

// Each client at the end of the log: served, turned away, still inside, or
// never at the door.
LogCheck::Tally LogCheck::tally()
{
    Tally t;
    // Clients come in their order after the burst: one missing before the
    // last seen lost its lines, whatever the end of the log.
    int accounted = shop_.accounted();
    for (int c = 1; c <= accounted; c++) {
        Road s = shop_.visit(c).state;
        if (s == FRESH && !t.first_missing)
            t.first_missing = c;
        if ((s == INSIDE || s == SEATED) && !t.first_unfinished)
            t.first_unfinished = c;
        v_.missing += s == FRESH;
        t.stray = t.stray || (s == FRESH && c < last_client_ && last_client_ > FIRST_BURST);
        v_.unfinished += s == INSIDE || s == SEATED;
        t.open += s != GONE && s != SERVED;
    }
    // The rest, fresh all, at once: the bound may be far above the log.
    if (accounted < shop_.clients()) {
        int c = accounted + 1, rest = shop_.clients() - accounted;
        if (!t.first_missing)
            t.first_missing = c;
        v_.missing += rest;
        t.stray = t.stray || (c < last_client_ && last_client_ > FIRST_BURST);
        t.open += rest;
    }
    return t;
}

// The end of the run explains the error lines only if no client went on
// as in a working shop after the first of them.
bool LogCheck::interrupted() const
{
    bool interrupted = first_error_ >= 0;
    for (int c = 1; interrupted && c <= shop_.clients(); c++) {
        const Visit &k = shop_.visit(c);
        interrupted = !went_on(c) || k.stopped || k.state == INSIDE || k.state == SEATED;
    }
    return interrupted;
}

// The driver stopped forking: the clients after the last one forked never
// came. Its wait and its removal come only once it has forked them all.
bool LogCheck::run_ended_short() const
{
    return std::any_of(driver_.begin(), driver_.end(),
                       [](const std::pair<long, DriverStep> &d) { return d.second <= FORKING; });
}

namespace {

std::string counted(long n, const char *one, const char *more)
{
    return std::to_string(n) + (n == 1 ? one : more);
}

} // namespace

// No early end explains what the end of the log left: breaches.
void LogCheck::breaches_at_end(const Tally &t, bool ends_whole, bool cut, const std::vector<int> &owed)
{
    for (const auto &e : endings_)
        violation(e.first, [&] { return e.second; });
    v_.violation_count += ending_count_ - (long)endings_.size();
    if (!ends_whole)
        violation(-1, "the last line is not whole");
    if (!partial_ && v_.lines == 0) {
        violation(-1, "the log is empty: no line of a run");
    } else if (!partial_) {
        if (v_.unfinished)
            violation(-1, [&] {
                return counted(v_.unfinished, " client never finishes its visit", " clients never finish their visit") +
                       " (first: client " + std::to_string(t.first_unfinished) + ")";
            });
        if (v_.missing)
            violation(-1, [&] {
                return counted(v_.missing, " client never came", " clients never came") + " (first: client " +
                       std::to_string(t.first_missing) + ")";
            });
    }
    if (cut)
        for (int c : owed)
            lost(c);
}

// The summary's account of an early end: where the run or the log ends,
// and what it left.
std::string LogCheck::how_it_ends(const Tally &t, bool ends_whole, long end_errors, const std::vector<int> &owed) const
{
    std::string e;
    bool driver_ended = !partial_ && !driver_.empty();
    if (driver_ended) {
        e = "the run ends at line " + std::to_string(driver_[0].first + 1) + ": " + DRIVER_FAILED[driver_[0].second];
        for (size_t i = 1; i < driver_.size(); i++)
            e += ", then at line " + std::to_string(driver_[i].first + 1) + " " + DRIVER_FAILED[driver_[i].second];
    }
    if (!driver_ended || driver_.back().first + 1 < v_.lines || !ends_whole) {
        e += (driver_ended ? "; the log ends at line " : "the log ends at line ") + std::to_string(v_.lines);
        if (!ends_whole)
            e += torn_prefix_ ? ", torn inside a line of the shop (as a full disk cuts a log)"
                              : ", without its line end (as a full disk cuts a log)";
    }
    if (!partial_ && v_.unfinished)
        e += "; " + counted(v_.unfinished, " visit unfinished", " visits unfinished") + " (first: client " +
             std::to_string(t.first_unfinished) + ")";
    if (!partial_ && v_.missing)
        e += "; " + (driver_ended ? counted(v_.missing, " client never came", " clients never came")
                                  : counted(v_.missing, " client yet to come", " clients yet to come")) +
             " (first: client " + std::to_string(t.first_missing) + ")";
    if (end_errors)
        e += "; " + counted(end_errors, " error line", " error lines") + " of clients the end of the run interrupted";
    if (!partial_ && !owed.empty())
        e += "; " + counted((long)owed.size(), " barber line", " barber lines") + " not yet come";
    return e;
}

// A note: its first case, how many more, and why it is no breach.
void LogCheck::add_notes()
{
    auto note = [&](long count, const std::string &first, const char *why) {
        if (count)
            v_.notes.push_back(first + (count > 1 ? " (and " + std::to_string(count - 1) + " more such)" : "") +
                               ": " + why);
    };
    note(late_burst_, first_late_burst_,
         "a client forked before the first pause started after the pause had ended (a busy machine or a stop "
         "can do that); the pauses themselves are the call trace's to judge");
    note(overtaken_, first_overtaken_,
         "a client prints its coming in before it waits for the first queue position, so the log cannot tell "
         "which of the two took it first (a call trace can); no breach the log can show");
    if (reordered_back_ > REORDERED_BACK)
        v_.notes.push_back(
            first_reordered_ + " (" + counted(reordered_, " client's first line", " clients' first lines") +
            " before that of one who arrived earlier, up to " + counted(reordered_back_, " client", " clients") +
            " back): after the first burst the clients arrive in their order, a pause apart; an output that "
            "stalled lets the writers it held go in any order once it drains (a non-blocking pipe read late), so "
            "those lines are not in the order of the events (a machine loaded far past its processors can also "
            "start a fresh client that late)");
}

// Kept in the order of their lines, a breach of the whole log last.
void LogCheck::sort_violations()
{
    std::vector<size_t> order(v_.violations.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    auto key = [&](size_t i) { return v_.violation_lines[i] > 0 ? v_.violation_lines[i] : LONG_MAX; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    std::vector<std::string> texts;
    std::vector<long> lines;
    for (size_t i = 0; i < order.size() && i < 10; i++) {
        texts.push_back(v_.violations[order[i]]);
        lines.push_back(v_.violation_lines[order[i]]);
    }
    v_.violations = texts;
    v_.violation_lines = lines;
}

Verdict LogCheck::finish(bool ends_whole)
{
    Tally t = tally();
    bool interrupted = this->interrupted();
    long end_errors = interrupted ? ending_count_ : 0;
    // A driver's error line ends the run there; the clients it had not
    // forked never came, and no other end explains a client missing.
    bool driver_ended = !partial_ && !driver_.empty();
    bool lost_missing = !partial_ && (t.stray || (driver_ended && v_.missing && !run_ended_short()));
    bool cut = !ends_whole || (!partial_ && (t.open || interrupted || driver_ended));
    std::vector<int> owed = shop_.finish();
    if (!cut)
        for (int c : owed)
            lost(c);
    counts(v_);
    v_.ended_early = v_.violation_count == 0 && v_.lines > 0 && cut && !lost_missing &&
                     (interrupted || ending_count_ == 0);
    if (v_.ended_early)
        v_.early = how_it_ends(t, ends_whole, end_errors, owed);
    else
        breaches_at_end(t, ends_whole, cut, owed);
    add_notes();
    sort_violations();
    note_timing();
    v_.kept = v_.violation_count == 0 && v_.late_count == 0 && !v_.ended_early;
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
    for (const std::string &w : v.notes)
        s += "note: " + w + "\n";
    if (v.ended_early)
        s += "ended early: " + v.early + "\n";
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
    return v.violation_count ? 1 : v.ended_early ? 4 : v.late_count ? 3 : 0;
}

std::string verdict_text(const Verdict &v)
{
    if (v.violation_count)
        return "broken";
    std::string s = v.late_count ? "kept but for late barber lines" : "kept";
    if (v.ended_early)
        s += ", up to line " + std::to_string(v.lines) + ", where the log ends early";
    return s;
}
