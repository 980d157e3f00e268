#include "replay.hpp"

#include <algorithm>
#include <cstdint>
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
// By DriverStep.
const Text PARENT[] = {text(TEXT_CREATE_FAILED), text(TEXT_FORK_FAILED), text(TEXT_WAIT_FAILED),
                       text(TEXT_REMOVE_FAILED)};
const Text CHILD[] = {text(TEXT_REGISTER_FAILED), text(TEXT_DEREGISTER_FAILED)};
const Text FAILED[] = {text(TEXT_CLIENT_FAILED[0]), text(TEXT_CLIENT_FAILED[1]), text(TEXT_CLIENT_FAILED[2]),
                       text(TEXT_CLIENT_FAILED[3])};
// A client's lines, told apart by their first two letters (as two bytes
// read at once).
const Text CLIENT[] = {text(TEXT_TURNED_AWAY), text(TEXT_CAME_IN), text(TEXT_IN_CHAIR), text(TEXT_LEFT)};
const LineKind CLIENT_KIND[] = {TURNED_AWAY, CAME_IN, IN_CHAIR, LEFT};

uint16_t two(const char *s)
{
    uint16_t v;
    memcpy(&v, s, sizeof v);
    return v;
}

const uint16_t CLIENT_KEY[] = {two(CLIENT[0].text), two(CLIENT[1].text), two(CLIENT[2].text), two(CLIENT[3].text)};

template <size_t N> bool any(const char *s, size_t n, const Text (&texts)[N])
{
    return std::any_of(std::begin(texts), std::end(texts), [&](const Text &t) { return is(s, n, t); });
}

// A number as the program prints it at from: decimal, no sign, no
// leading zero, at most nine digits; then ": ". Returns the text after
// them, or nullptr where there is none. Inline: it reads every line.
inline const char *number(const char *from, const char *end, unsigned &v)
{
    const char *p = from;
    v = 0;
    // Ten digits at the most are read: one more than a number may have.
    const char *stop = end - from > 10 ? from + 10 : end;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (stop - p >= 8) {
        // Eight bytes at once: the digits are those before the first byte
        // whose value less '0' is over 9 (a borrow reaches only the bytes
        // after that one).
        uint64_t x;
        memcpy(&x, p, sizeof x);
        x -= 0x3030303030303030u;
        uint64_t over = (((x & 0x7f7f7f7f7f7f7f7fu) + 0x7676767676767676u) | x) & 0x8080808080808080u;
        int d = over ? __builtin_ctzll(over) / 8 : 8;
        if (d > 0) {
            // The digits moved up to the top, zeros before them, and
            // joined in pairs, fours and eights by three products.
            x <<= 8 * (8 - d);
            x = (x * 10 + (x >> 8)) & 0x00ff00ff00ff00ffu;
            x = (x * 100 + (x >> 16)) & 0x0000ffff0000ffffu;
            x = x * 10000 + (x >> 32);
            v = (unsigned)(x & 0xffffffffu);
        }
        p += d;
        if (d < 8)
            stop = p;
    }
#endif
    while (p < stop && (unsigned)(*p - '0') < 10)
        v = v * 10 + (unsigned)(*p++ - '0');
    size_t digits = (size_t)(p - from);
    if (digits == 0 || digits > 9 || (*from == '0' && digits > 1) || end - p < 2 || p[0] != ':' || p[1] != ' ')
        return nullptr;
    return p + 2;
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
        for (size_t k = 0; k < 4; k++)
            if (is(s, n, PARENT[k]))
                return {PARENT_ERROR, 0, (DriverStep)k};
        return unknown;
    }
    const char *end = s + n;
    unsigned v;
    const char *rest = number(s + of_child, end, v);
    if (!rest)
        return unknown;
    int c = (int)v;
    size_t m = (size_t)(end - rest);
    if (of_child)
        return c > BARBER_ORDINAL && any(rest, m, CHILD) ? ParsedLine{CHILD_ERROR, (int)ordinal_client(c)} : unknown;
    if (m < 2)
        return unknown;
    if (rest[0] == 'B')
        return any(rest, m, FAILED) ? ParsedLine{CLIENT_ERROR, c} : unknown;
    uint16_t key = two(rest);
    for (size_t k = 0; k < 4; k++)
        if (CLIENT_KEY[k] == key)
            return is(rest, m, CLIENT[k]) ? ParsedLine{CLIENT_KIND[k], c} : unknown;
    return unknown;
}

size_t usual_line(const char *s, size_t n, ParsedLine &p)
{
    if (n == 0)
        return 0;
    const char *end = s + n;
    if ((unsigned)(s[0] - '0') >= 10) {
        size_t t = BARBER_TEXT.size;
        if (n <= t || s[t] != '\n' || memcmp(s, BARBER_TEXT.text, t) != 0)
            return 0;
        p = {BARBER, 0};
        return t;
    }
    unsigned v;
    const char *rest = number(s, end, v);
    if (!rest || end - rest < 2)
        return 0;
    uint16_t key = two(rest);
    for (size_t k = 0; k < 4; k++) {
        if (CLIENT_KEY[k] != key)
            continue;
        size_t t = CLIENT[k].size;
        if ((size_t)(end - rest) <= t || rest[t] != '\n' || memcmp(rest, CLIENT[k].text, t) != 0)
            return 0;
        p = {CLIENT_KIND[k], (int)v};
        return (size_t)(rest + t - s);
    }
    return 0;
}

ParsedLine parse_line(const std::string &line)
{
    return parse_text(line.data(), line.size());
}

void Queue::erase(long order)
{
    if (!e_.empty() && (long)e_.front().first == order) { // mostly the first one waiting, who takes the chair
        e_.pop_front();
    } else {
        auto at = std::lower_bound(e_.begin(), e_.end(), order,
                                   [](const Entry &e, long o) { return (long)e.first < o; });
        if (at == e_.end() || (long)at->first != order || at->second == 0)
            return;
        at->second = 0;
        gone_++;
    }
    live_--;
    // Those gone at the head leave at once, so that the sweep below is for
    // the rare ones gone from the middle.
    while (gone_ && e_.front().second == 0) {
        e_.pop_front();
        gone_--;
    }
    if (gone_ > live_ + 16) {
        e_.erase(std::remove_if(e_.begin(), e_.end(), [](const Entry &e) { return e.second == 0; }), e_.end());
        gone_ = 0;
    }
}

Replay::Replay(int clients, bool keep) : clients_(clients), keep_(keep)
{
}

Visit &Replay::grow(int client)
{
    while ((size_t)client >= seen_) {
        cs_.emplace_back(new Visit[BLOCK]);
        seen_ += BLOCK;
    }
    return block(client);
}

// The visit leaves the places it held (inline: mostly at every coming in).
inline void Replay::end(Visit &k)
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
    if (k.stale)
        stale_--;
    if ((k.state == SEATED || k.state == SERVED) && !recent_.empty() &&
        (long)k.chair >= (long)block(recent_.front()).chair) { // it is in the latest chairs
        unmatched_.erase(client);
        recent_.erase(client);
    }
    if (last_seated_ == client)
        last_seated_ = 0;
    bool marked = k.marked;
    k = fresh_; // a copy, cheaper than a visit built anew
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

namespace {

// Chairs back that the barber lines move, at the most, when one more comes
// than the account has clients for: far more than any stop or load holds
// the barber behind, and it keeps each line's work bounded.
const size_t WINDOW = 64;

} // namespace

void Replay::give(int client, long at)
{
    Visit &k = block(client);
    if (k.barber == at)
        return;
    // Its fields written in place: a change built aside and copied whole
    // would be read back over the narrower stores that built it.
    changed_.emplace_back();
    BarberChange &was = changed_.back();
    was.client = client;
    was.was = k.barber;
    was.was_late = k.late;
    k.barber = at;
    k.late = at >= 0 && k.state == SERVED && at > k.left;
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
        give(h, at);
        return GIVEN;
    }
    if (!unmatched_.empty() || stale_ > 0) {
        move_back(at);
        return GIVEN;
    }
    if (dead_unwoken_ > 0) {
        dead_unwoken_--;
        return TO_DEAD;
    }
    if (h && block(h).state == SEATED) {
        s.in_chair = h;
        return SECOND;
    }
    return NOBODY;
}

// The barber lines of the clients seated from the first one without a line
// on, and this one, go to them in chair order.
void Replay::move_back(long at)
{
    // Those out of the latest chairs are given up for good, but for the
    // ones that have come in again since.
    size_t kept = given_up_from_;
    for (size_t i = given_up_from_; i < given_up_.size(); i++) {
        Visit &k = block(given_up_[i]);
        if (!k.stale) // come in again since, or twice in the list
            continue;
        k.stale = false;
        given_up_[kept++] = given_up_[i];
    }
    given_up_.resize(kept);
    stale_ = 0;
    if (given_up_.size() > 2 * seen_ + WINDOW) { // each client's latest visit at most once
        std::sort(given_up_.begin(), given_up_.end());
        given_up_.erase(std::unique(given_up_.begin(), given_up_.end()), given_up_.end());
    }
    given_up_from_ = given_up_.size();
    if (unmatched_.empty()) { // every one of them too long ago: the line is the latest's
        if (last_seated_)
            give(last_seated_, at);
        return;
    }
    auto from = std::find(recent_.begin(), recent_.end(), unmatched_.front());
    std::vector<int> since;
    std::vector<long> given;
    for (auto c = from; c != recent_.end(); ++c) {
        const Visit &k = block(*c);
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
        give(since[i], i < given.size() ? given[i] : -1);
        if (i >= given.size())
            unmatched_.push_back(since[i]);
    }
}

// From the queue to the chair. The one seated before that never left it
// died there.
void Replay::sit(int client, Visit &k, long at)
{
    if (last_seated_ && block(last_seated_).state == SEATED && !unmatched_.empty() &&
        unmatched_.back() == last_seated_) {
        unmatched_.pop_back();
        dead_unwoken_++;
    }
    waiting_.erase(k.order);
    k.state = SEATED;
    k.chair = at;
    seated_++;
    unmatched_.push_back(client);
    recent_.push_back(client);
    if (recent_.size() > WINDOW) {
        // One without its line that falls out of the latest chairs can get
        // none now: it waits for the next barber line to be given up.
        int out = recent_.front();
        recent_.pop_front();
        if (!unmatched_.empty() && unmatched_.front() == out) {
            unmatched_.pop_front();
            Visit &o = block(out);
            o.stale = true;
            stale_++;
            given_up_.push_back(out);
            if (first_given_up_ < 0)
                first_given_up_ = o.chair;
        }
    }
    last_seated_ = client;
}

Step Replay::feed(const ParsedLine &l)
{
    Step s;
    long i = lines_++;
    if (l.kind == BARBER) {
        barber_lines_++;
        changed_.clear();
        s.barber = barber(s, i);
        s.changed = {changed_.data(), changed_.data() + changed_.size()};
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
            sit(c, k, i);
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
    auto served_without = [&](int c) { return block(c).state == SERVED && block(c).barber < 0; };
    for (size_t i = 0; i < given_up_.size(); i++) {
        int c = given_up_[i];
        // Given up by a barber line: its latest visit; waiting for one: the
        // same visit still.
        if (served_without(c) && (i < given_up_from_ || block(c).stale))
            owed.push_back(c);
    }
    std::copy_if(unmatched_.begin(), unmatched_.end(), std::back_inserter(owed), served_without);
    for (int c : given_up_)
        block(c).stale = false;
    given_up_.clear();
    given_up_from_ = 0;
    stale_ = 0;
    unmatched_.clear();
    std::sort(owed.begin(), owed.end(), [&](int a, int b) { return block(a).chair < block(b).chair; });
    owed.erase(std::unique(owed.begin(), owed.end()), owed.end());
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
