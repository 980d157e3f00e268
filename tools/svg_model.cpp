// The account the picture draws from: each visit, the barber's haircuts and
// the places, for the whole log or the stretch around its first fault.
#include <algorithm>

#include "svg_parts.hpp"

namespace picture {

long end_of(const Visit &v, long n)
{
    return v.left >= 0 ? (long)v.left : v.gone >= 0 ? (long)v.gone : n - 1;
}

namespace {

// The event of each of a verdict's lines (from 1; 0: none); -1 where none.
std::vector<long> events_at(long n, const std::vector<long> &lines)
{
    std::vector<long> at(lines.size());
    std::transform(lines.begin(), lines.end(), at.begin(), [n](long line) { return line > 0 && line <= n ? line - 1 : -1; });
    return at;
}

// Where each event stands on the axis: seconds where every time is known
// and they span a second at least (the shop's seconds where the speed is
// known), otherwise lines of the log.
void place_events(Model &m, const SvgLog &log, double speed)
{
    m.speed = speed;
    m.n = log.lines;
    m.exact = std::min(m.n, EXACT_LINES);
    m.log = &log;
    m.timed = m.n > 0 && log.timed;
    // A saved log piped in comes all at once: its times say nothing.
    if (m.timed && log.last_time - log.times[0] < MIN_SPAN) {
        m.timed = false;
        m.bunched = true;
    }
    m.scale = speed > 0 ? speed : 1;
}

// The visits that came in or reached the chair, in the order they began,
// drawn up to their end: a visit that never ends up to where the replay
// takes it as gone, or to the end of the log. Those that began among the
// lines [from, to) and, with `touching`, those that reach into them.
void take_stays(Model &m, const SvgLog &log, const Replay &shop, long from, long to, bool touching,
                const std::vector<Retired> &settled)
{
    long n = log.lines;
    auto take = [&](const Visit &v, int client) {
        if (v.in < 0 || v.in >= to || (touching ? end_of(v, n) < from : v.in < from))
            return;
        Stay k;
        k.client = client;
        k.in = v.in;
        k.chair = v.chair;
        k.left = v.left;
        k.end = end_of(v, n);
        k.barber = v.barber;
        k.late = v.late;
        m.stays.push_back(k);
        if (k.left >= 0)
            m.lefts.push_back(k.left);
    };
    for (const Retired &v : settled)
        take(v, v.client);
    if (touching && from < EXACT_LINES)
        for (const Retired &v : log.visits)
            take(v, v.client);
    for (const std::vector<Retired> *p : {&log.pending, &log.pending_recent})
        for (const Retired &v : *p)
            take(v, v.client);
    for (int c = 1; c <= shop.clients(); c++)
        take(shop.visit(c), c);
    // Each began at a line of its own: its coming in.
    std::sort(m.stays.begin(), m.stays.end(), [](const Stay &a, const Stay &b) { return a.in < b.in; });
    std::sort(m.lefts.begin(), m.lefts.end());
}

// The barber cuts from each barber line that came in time to its client's
// end, and goes straight on to the next client when that one was already
// waiting: so a busy shop has no nap between two haircuts, on an axis of
// lines as of seconds. It naps where nobody waits, and through a haircut
// whose barber line is lost or late.
void cut_haircuts(Model &m)
{
    std::vector<const Stay *> seated;
    for (const Stay &k : m.stays)
        if (k.chair >= 0)
            seated.push_back(&k);
    std::stable_sort(seated.begin(), seated.end(),
                     [](const Stay *a, const Stay *b) { return a->chair < b->chair; });
    for (size_t j = 0; j < seated.size(); j++) {
        const Stay &k = *seated[j];
        if (k.barber < 0 || k.late || k.barber > k.end)
            continue;
        long to = k.end;
        const Stay *next = j + 1 < seated.size() ? seated[j + 1] : nullptr;
        if (next && next->barber > to && !next->late && next->in >= 0 && next->in < k.end)
            to = next->barber;
        m.cutting.push_back({k.barber, to});
    }
}

// Places: each newcomer takes the lowest place free at its coming in.
void give_places(Model &m)
{
    std::vector<long> held_to;
    for (Stay &k : m.stays) {
        if (k.in < 0)
            continue;
        size_t r = 0;
        while (r < held_to.size() && held_to[r] >= k.in)
            r++;
        if (r == held_to.size()) {
            if (r >= (size_t)MOST_ROWS) {
                m.unplaced++;
                continue;
            }
            held_to.push_back(0);
        }
        held_to[r] = k.end;
        k.row = (int)r;
    }
    m.rows = std::max(PLACES, (int)held_to.size());
}

} // namespace

Model build(const SvgLog &log, const Replay &shop, const Verdict &v, double speed)
{
    Model m;
    place_events(m, log, speed);
    take_stays(m, log, shop, 0, m.exact, false, log.visits);
    m.away = log.away;
    m.errors = log.errors;
    cut_haircuts(m);
    give_places(m);
    for (const SvgStretch &s : log.stretches) {
        m.rows = std::max(m.rows, std::min(MOST_ROWS, s.most_inside));
        if (s.errors && m.errors.empty())
            m.errors.push_back(-1); // the row is drawn
    }
    m.violation_at = events_at(m.n, v.violation_lines);
    m.late_at = events_at(m.n, v.late_lines);
    return m;
}

// The stretch around the first fault, from the lines kept exactly there.
Model build_zoom(const Model &whole, const SvgLog &log, const Replay &shop)
{
    Model m;
    m.speed = whole.speed;
    m.n = whole.n;
    m.exact = whole.exact;
    m.log = &log;
    m.zoom = &log.zoom_lines;
    m.zoom_from = log.zoom_from;
    m.scale = whole.scale;
    m.timed = whole.timed;
    m.bunched = whole.bunched;
    long to = log.zoom_from + (long)log.zoom_lines.size();
    take_stays(m, log, shop, log.zoom_from, to, true, log.zoom_visits);
    m.lefts.clear(); // the counts come from the lines kept
    for (long e = log.zoom_from; e < to; e++) {
        const SvgLine &l = log.zoom_lines[(size_t)(e - log.zoom_from)];
        if (l.kind == TURNED_AWAY)
            m.away.push_back({e, l.client});
        else if (error_line(l.kind))
            m.errors.push_back(e);
    }
    cut_haircuts(m);
    give_places(m);
    m.violation_at = whole.violation_at;
    m.late_at = whole.late_at;
    return m;
}

} // namespace picture
