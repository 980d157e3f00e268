#include "replay.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

struct Text {
    const char *text;
    size_t size;
};

Text text(const char *t)
{
    return {t, strlen(t)};
}

bool is(const char *s, size_t n, const Text &t)
{
    return n == t.size && memcmp(s, t.text, n) == 0;
}

const Text BARBER_TEXT = text(TEXT_BARBER);
const Text PARENT[] = {text(TEXT_CREATE_FAILED), text(TEXT_FORK_FAILED), text(TEXT_WAIT_FAILED),
                       text(TEXT_REMOVE_FAILED)};
const Text CHILD[] = {text(TEXT_REGISTER_FAILED), text(TEXT_DEREGISTER_FAILED)};
const Text FAILED[] = {text(TEXT_CLIENT_FAILED[0]), text(TEXT_CLIENT_FAILED[1]), text(TEXT_CLIENT_FAILED[2]),
                       text(TEXT_CLIENT_FAILED[3])};
// A client's lines, told apart by their first two letters.
const Text CLIENT[] = {text(TEXT_TURNED_AWAY), text(TEXT_CAME_IN), text(TEXT_IN_CHAIR), text(TEXT_LEFT)};
const LineKind CLIENT_KIND[] = {TURNED_AWAY, CAME_IN, IN_CHAIR, LEFT};

template <size_t N> bool any(const char *s, size_t n, const Text (&texts)[N])
{
    return std::any_of(std::begin(texts), std::end(texts), [&](const Text &t) { return is(s, n, t); });
}

} // namespace

ParsedLine parse_text(const char *s, size_t n)
{
    const ParsedLine unknown = {UNKNOWN, 0};
    if (n == 0)
        return unknown;
    bool of_child = s[0] == 'c';
    if (!of_child && (s[0] < '0' || s[0] > '9')) {
        if (is(s, n, BARBER_TEXT))
            return {BARBER, 0};
        return any(s, n, PARENT) ? ParsedLine{PARENT_ERROR, 0} : unknown;
    }
    // A number as the program prints it: decimal, no sign, no leading
    // zero, at most nine digits; then ": ".
    const char *from = s + of_child, *end = s + n, *p = from;
    unsigned v = 0;
    while (p < end && (unsigned)(*p - '0') < 10)
        v = v * 10 + (unsigned)(*p++ - '0');
    size_t digits = (size_t)(p - from);
    if (digits == 0 || digits > 9 || (*from == '0' && digits > 1) || end - p < 2 || p[0] != ':' || p[1] != ' ')
        return unknown;
    int c = (int)v;
    const char *rest = p + 2;
    size_t m = (size_t)(end - rest);
    if (of_child)
        return c >= 2 && any(rest, m, CHILD) ? ParsedLine{CHILD_ERROR, c - 1} : unknown;
    if (m < 2)
        return unknown;
    if (rest[0] == 'B')
        return any(rest, m, FAILED) ? ParsedLine{CLIENT_ERROR, c} : unknown;
    for (size_t k = 0; k < 4; k++)
        if (CLIENT[k].text[0] == rest[0] && CLIENT[k].text[1] == rest[1])
            return is(rest, m, CLIENT[k]) ? ParsedLine{CLIENT_KIND[k], c} : unknown;
    return unknown;
}

ParsedLine parse_line(const std::string &line)
{
    return parse_text(line.data(), line.size());
}

void Queue::erase(long order)
{
    auto at = std::lower_bound(e_.begin(), e_.end(), order,
                               [](const Entry &e, long o) { return (long)e.first < o; });
    if (at == e_.end() || (long)at->first != order || at->second == 0)
        return;
    at->second = 0;
    live_--;
    if (e_.size() - live_ > live_ + 16)
        e_.erase(std::remove_if(e_.begin(), e_.end(), [](const Entry &e) { return e.second == 0; }), e_.end());
}

Replay::Replay(int clients, bool keep) : clients_(clients), keep_(keep)
{
}

// The client's visit; the account grows to it.
Visit &Replay::at(int client)
{
    while ((size_t)client >= seen_) {
        cs_.emplace_back(new Visit[BLOCK]);
        seen_ += BLOCK;
    }
    return block(client);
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
    Visit &k = at(client);
    bool left_open = open(k);
    if (left_open)
        end(k);
    if (keep_ && k.state != FRESH)
        (left_open && k.gone < 0 ? abandoned_ : retired_).push_back({k, client});
    if (before_ == client)
        before_ = 0;
    if (last_seated_ == client)
        last_seated_ = 0;
    bool marked = k.marked;
    k = Visit();
    k.marked = marked;
}

// The chair changes hands: the open visits without a line since the last
// change are taken as gone here, and one whose road stopped at an error
// line leaves the queue.
void Replay::chair_changes(long at)
{
    for (int c : since_chair_) {
        Visit &k = block(c);
        k.marked = false;
        if (!open(k))
            continue;
        k.gone = at;
        if (k.stopped && k.state == INSIDE)
            waiting_.erase(k.order);
    }
    since_chair_.clear();
    for (Retired &v : abandoned_) {
        v.gone = at;
        retired_.push_back(v);
    }
    abandoned_.clear();
}

// Gives a client its barber line; one after its goodbye is a late line.
void Replay::give(Step &s, int client, long at)
{
    Visit &k = block(client);
    LateChange *c = std::find_if(std::begin(s.late), std::end(s.late),
                                 [](const LateChange &x) { return x.client == 0; });
    if (k.late) // taken back: the line it had goes to the client before it
        *c++ = {client, k.barber, true};
    k.barber = at;
    k.late = k.state == SERVED && at > k.left;
    if (k.late)
        *c = {client, at, false};
}

// A client's time in the chair is over, and no barber line fell for it.
void Replay::lost(Step &s, int client)
{
    if (block(client).state != SERVED)
        dead_unwoken_++; // it died in the chair: its line may come at any later point
    else
        s.lost = client;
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
BarberTurn Replay::barber(Step &s, long at)
{
    int h = last_seated_;
    const Visit *k = h ? &block(h) : nullptr;
    if (k && k->barber < 0) {
        give(s, h, at);
    } else if (k && before_) {
        give(s, before_, k->barber);
        before_ = 0;
        give(s, h, at);
    } else if (dead_unwoken_ > 0) {
        dead_unwoken_--;
        return TO_DEAD;
    } else if (k && k->state == SEATED) {
        s.in_chair = h;
        return SECOND;
    } else {
        return NOBODY;
    }
    return GIVEN;
}

// From the queue to the chair; the barber's account moves on by one.
void Replay::sit(Step &s, int client, Visit &k, long at)
{
    waiting_.erase(k.order);
    k.state = SEATED;
    k.chair = at;
    seated_++;
    reached_chair_++;
    // The barber line of the client two chairs back can no longer come.
    if (before_)
        lost(s, before_);
    before_ = last_seated_ && block(last_seated_).barber < 0 ? last_seated_ : 0;
    last_seated_ = client;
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
    Visit &k = at(c);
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
        waiting_.add(k.order, c);
        break;
    case IN_CHAIR:
        chair_changes(i);
        if (k.state == INSIDE)
            sit(s, c, k, i);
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
    if (open(k) && !k.marked) {
        k.marked = true;
        since_chair_.push_back(c);
    }
    return s;
}

std::vector<int> Replay::finish()
{
    std::vector<int> owed;
    for (int c : {before_, last_seated_})
        if (c && block(c).barber < 0 && block(c).state == SERVED &&
            std::find(owed.begin(), owed.end(), c) == owed.end())
            owed.push_back(c);
    before_ = 0;
    return owed;
}

int Replay::chair() const
{
    return last_seated_ && block(last_seated_).state == SEATED ? last_seated_ : 0;
}

bool Replay::cutting() const
{
    int c = chair();
    return c && block(c).barber >= 0;
}
