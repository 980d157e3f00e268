#include "replay.hpp"

#include <algorithm>
#include <iterator>

namespace {

const char *const PARENT_TEXTS[] = {TEXT_CREATE_FAILED, TEXT_FORK_FAILED, TEXT_WAIT_FAILED,
                                     TEXT_REMOVE_FAILED};
const char *const CHILD_TEXTS[] = {TEXT_REGISTER_FAILED, TEXT_DEREGISTER_FAILED};

template <size_t N> bool one_of(const std::string &s, const char *const (&texts)[N])
{
    return std::any_of(std::begin(texts), std::end(texts), [&](const char *t) { return s == t; });
}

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
    if (one_of(line, PARENT_TEXTS))
        return {PARENT_ERROR, 0};
    int n = 0;
    bool child = !line.empty() && line[0] == 'c';
    size_t i = number(line, child ? 1 : 0, n);
    if (i == 0 || line.compare(i, 2, ": ") != 0)
        return {UNKNOWN, 0};
    std::string rest = line.substr(i + 2);
    if (child) {
        if (one_of(rest, CHILD_TEXTS) && n >= 2)
            return {CHILD_ERROR, n - 1};
        return {UNKNOWN, 0};
    }
    if (rest == TEXT_TURNED_AWAY) return {TURNED_AWAY, n};
    if (rest == TEXT_CAME_IN) return {CAME_IN, n};
    if (rest == TEXT_IN_CHAIR) return {IN_CHAIR, n};
    if (rest == TEXT_LEFT) return {LEFT, n};
    if (one_of(rest, TEXT_CLIENT_FAILED))
        return {CLIENT_ERROR, n};
    return {UNKNOWN, 0};
}

Replay::Replay(int clients, bool keep)
    : cs_((size_t)clients + 1), keep_(keep), marked_((size_t)clients + 1, 0)
{
    for (size_t c = 0; c < cs_.size(); c++)
        cs_[c].client = (int)c;
}

void Replay::note(const Visit &k)
{
    if (keep_ && k.serial >= 0)
        all_[(size_t)k.serial] = k;
}

// The visit leaves the places it held.
void Replay::end(Visit &k)
{
    if (k.state == INSIDE)
        waiting_.erase(k.order);
    if (open(k))
        inside_--;
    if (k.state == SEATED)
        seated_--;
}

// A new visit for the client, as the log says. An open one it had leaves
// the places and is owed nothing more; it never ends, so it is gone at the
// next chair line, as any other (only the picture keeps it till then).
void Replay::begin(int client)
{
    Visit &k = cs_[(size_t)client];
    if (open(k)) {
        end(k);
        if (keep_ && k.gone < 0)
            abandoned_.push_back(k.serial);
    }
    for (std::deque<int> *d : {&unmatched_, &recent_}) {
        auto at = std::find(d->begin(), d->end(), client);
        if (at != d->end())
            d->erase(at);
    }
    if (last_seated_ == client)
        last_seated_ = 0;
    k = Visit();
    k.client = client;
    k.serial = serials_++;
    if (keep_)
        all_.push_back(k);
}

// The chair changes hands: the open visits without a line since the last
// change are taken as gone here, and one whose road stopped at an error
// line leaves the queue.
void Replay::chair_changes(long at)
{
    for (int c : since_chair_) {
        marked_[(size_t)c] = 0;
        Visit &k = cs_[(size_t)c];
        if (!open(k))
            continue;
        k.gone = at;
        if (k.stopped && k.state == INSIDE)
            waiting_.erase(k.order);
        note(k);
    }
    since_chair_.clear();
    for (long v : abandoned_)
        all_[(size_t)v].gone = at;
    abandoned_.clear();
}

namespace {

// Chairs back that the barber lines move, at the most, when one more comes
// than the account has clients for: far more than any stop or load holds
// the barber behind, and it keeps each line's work bounded.
const size_t WINDOW = 64;

} // namespace

void Replay::give(Step &s, int client, long at)
{
    Visit &k = cs_[(size_t)client];
    if (k.barber == at)
        return;
    s.changed.push_back({client, k.barber, k.late});
    k.barber = at;
    k.late = at >= 0 && k.state == SERVED && at > k.left;
    note(k);
}

// Each client in the chair gives one wake-up, after its chair line and
// before its goodbye, and the next one sits only after that goodbye, so the
// wake-ups come in the order of the chair lines; the barber prints one line
// for each, in their order. It prints at once, while the client sits 3 s,
// so a line goes to the client in the chair; but a stop or a loaded machine
// can hold it back by any number of haircuts. A line that comes when the
// client in the chair has one while an earlier one has none shows that:
// the lines since that earlier client go one client further back, in
// order. A client that never said goodbye died in the chair, perhaps
// before its wake-up, so its line can come at any later point or never: it
// is matched last.
BarberTurn Replay::barber(Step &s, long at)
{
    int h = last_seated_;
    if (h && !unmatched_.empty() && unmatched_.back() == h) {
        unmatched_.pop_back();
        give(s, h, at);
        return GIVEN;
    }
    if (!unmatched_.empty()) {
        move_back(s, at);
        return GIVEN;
    }
    if (dead_unwoken_ > 0) {
        dead_unwoken_--;
        return TO_DEAD;
    }
    if (h && cs_[(size_t)h].state == SEATED) {
        s.in_chair = h;
        return SECOND;
    }
    return NOBODY;
}

// The barber lines of the clients seated from the first one without a line
// on, and this one, go to them in chair order.
void Replay::move_back(Step &s, long at)
{
    while (!unmatched_.empty() &&
           std::find(recent_.begin(), recent_.end(), unmatched_.front()) == recent_.end()) {
        given_up_.push_back(unmatched_.front());
        unmatched_.pop_front();
    }
    if (unmatched_.empty()) { // every one of them too long ago: the line is the latest's
        if (last_seated_)
            give(s, last_seated_, at);
        return;
    }
    auto from = std::find(recent_.begin(), recent_.end(), unmatched_.front());
    std::vector<int> since;
    std::vector<long> given;
    for (auto c = from; c != recent_.end(); ++c) {
        const Visit &k = cs_[(size_t)*c];
        if (k.state != SERVED && *c != last_seated_)
            continue; // died in the chair: its line, if any, stays
        since.push_back(*c);
        if (k.barber >= 0)
            given.push_back(k.barber);
    }
    given.push_back(at);
    std::sort(given.begin(), given.end());
    unmatched_.clear();
    for (size_t i = 0; i < since.size(); i++) {
        give(s, since[i], i < given.size() ? given[i] : -1);
        if (i >= given.size())
            unmatched_.push_back(since[i]);
    }
}

// From the queue to the chair. The one seated before that never left it
// died there.
void Replay::sit(Visit &k, long at)
{
    if (last_seated_ && cs_[(size_t)last_seated_].state == SEATED && !unmatched_.empty() &&
        unmatched_.back() == last_seated_) {
        unmatched_.pop_back();
        dead_unwoken_++;
    }
    waiting_.erase(k.order);
    k.state = SEATED;
    k.chair = at;
    seated_++;
    reached_chair_++;
    unmatched_.push_back(k.client);
    recent_.push_back(k.client);
    if (recent_.size() > WINDOW)
        recent_.pop_front();
    last_seated_ = k.client;
}

Step Replay::feed(const ParsedLine &l)
{
    Step s;
    long i = lines_++;
    if (l.kind == BARBER) {
        barber_lines_++;
        s.barber = barber(s, i);
        return s;
    }
    if (!has(l.client))
        return s;
    int c = l.client;
    Visit &k = cs_[(size_t)c];
    s.was = k.state;
    switch (l.kind) {
    case TURNED_AWAY:
        arrived_++;
        turned_away_++;
        if (k.state != FRESH)
            break; // seen at the door, but the client it had stays where it was
        begin(c);
        k.state = GONE;
        break;
    case CAME_IN:
        arrived_++;
        begin(c);
        k.state = INSIDE;
        k.order = came_in_++;
        k.in = i;
        inside_++;
        waiting_[k.order] = c;
        break;
    case IN_CHAIR:
        chair_changes(i);
        if (k.state == INSIDE)
            sit(k, i);
        break;
    case LEFT:
        if (k.state != SEATED)
            break;
        end(k);
        k.state = SERVED;
        k.left = i;
        served_++;
        break;
    default:
        break;
    }
    k.last = i;
    k.stopped = l.kind == CLIENT_ERROR || l.kind == CHILD_ERROR;
    k.gone = -1;
    if (open(k) && !marked_[(size_t)c]) {
        marked_[(size_t)c] = 1;
        since_chair_.push_back(c);
    }
    note(k);
    return s;
}

std::vector<int> Replay::finish()
{
    std::vector<int> owed;
    auto served_without = [&](int c) { return cs_[(size_t)c].state == SERVED && cs_[(size_t)c].barber < 0; };
    std::copy_if(given_up_.begin(), given_up_.end(), std::back_inserter(owed), served_without);
    std::copy_if(unmatched_.begin(), unmatched_.end(), std::back_inserter(owed), served_without);
    given_up_.clear();
    unmatched_.clear();
    std::sort(owed.begin(), owed.end(),
              [&](int a, int b) { return cs_[(size_t)a].chair < cs_[(size_t)b].chair; });
    return owed;
}

int Replay::chair() const
{
    return last_seated_ && cs_[(size_t)last_seated_].state == SEATED ? last_seated_ : 0;
}

bool Replay::cutting() const
{
    int c = chair();
    return c && cs_[(size_t)c].barber >= 0;
}
