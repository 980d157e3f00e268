// What the picture keeps of a log as it is read (see SvgLog).
#include <algorithm>

#include "svg_parts.hpp"

using namespace picture;

namespace {

// Two stretches side by side as one.
SvgStretch fold(const SvgStretch &a, const SvgStretch &b)
{
    SvgStretch s = b;
    s.first_time = a.first_time;
    s.most_inside = std::max(a.most_inside, b.most_inside);
    s.seated = a.seated || b.seated;
    s.cutting = a.cutting || b.cutting;
    s.away = a.away + b.away;
    s.errors = a.errors + b.errors;
    return s;
}

// The line past the exact ones, into its stretch.
void fold_line(SvgLog &log, long e, double t, bool away, bool error, const Replay &shop)
{
    size_t i = (size_t)((e - EXACT_LINES) / log.width);
    if (i >= MOST_STRETCHES) {
        for (size_t j = 0; j < MOST_STRETCHES / 2; j++)
            log.stretches[j] = fold(log.stretches[2 * j], log.stretches[2 * j + 1]);
        log.stretches.resize(MOST_STRETCHES / 2);
        log.width *= 2;
        i = (size_t)((e - EXACT_LINES) / log.width);
    }
    if (i == log.stretches.size()) {
        log.stretches.emplace_back();
        log.stretches.back().first_time = t;
    }
    SvgStretch &s = log.stretches[i];
    s.last_time = t;
    s.most_inside = std::max(s.most_inside, (int)shop.waiting().size() + (shop.chair() ? 1 : 0));
    s.seated = s.seated || shop.chair();
    s.cutting = s.cutting || shop.cutting();
    s.away += away;
    s.errors += error;
    s.served = shop.served();
    s.away_so_far = log.away_total;
}

bool touches(const Visit &v, long from, long to, long n)
{
    return v.in >= 0 && v.in < to && end_of(v, n) >= from;
}

// Past the exact lines: when the first finding, f, is one whose stretch the
// detail below the overview shows (a fault at the end, as it may be), its lines are kept exactly, from those
// still in the ring on.
void keep_zoom(SvgLog &log, long e, long f)
{
    if (f < 0 || f == log.fault || f + 2 * DETAIL < EXACT_LINES)
        return;
    long from = std::max(0L, f - DETAIL - 1);
    if (from <= e - RING)
        return; // gone from the ring: the detail is drawn from the stretches
    log.fault = f;
    log.zoom_from = from;
    log.zoom_lines.clear();
    for (long i = from; i <= e; i++)
        log.zoom_lines.push_back(log.ring[(size_t)(i % RING)]);
    log.zoom_visits.clear();
    for (const Retired &k : log.recent)
        if (touches(k, from, f + DETAIL + 1, log.lines))
            log.zoom_visits.push_back(k);
}

} // namespace

void svg_add(SvgLog &log, const ParsedLine &l, double t, const LogCheck &check)
{
    const Replay &shop = check.shop();
    long e = log.lines++;
    if (log.timed && t < 0) {
        log.timed = false;
        std::vector<double>().swap(log.times);
    }
    if (log.timed && e < EXACT_LINES)
        log.times.push_back(t);
    log.last_time = t;
    bool away = l.kind == TURNED_AWAY;
    bool error = error_line(l.kind);
    log.away_total += away;
    if (e < EXACT_LINES) {
        if (away)
            log.away.push_back({e, l.client});
        else if (error)
            log.errors.push_back(e);
    } else {
        fold_line(log, e, t, away, error, shop);
    }
    SvgLine line = {t, shop.served(), log.away_total, away ? l.client : 0, l.kind};
    if (e >= EXACT_LINES - RING) {
        log.ring.resize((size_t)RING);
        log.ring[(size_t)(e % RING)] = line;
    }
    long zoom_to = log.fault + DETAIL + 1;
    if (log.fault >= 0 && e < zoom_to && e >= log.zoom_from + (long)log.zoom_lines.size())
        log.zoom_lines.push_back(line);
    auto settle = [&](const Retired &v) {
        if (v.in < 0)
            return;
        if (v.in < EXACT_LINES) {
            log.visits.push_back(v);
            return;
        }
        log.recent.push_back(v);
        if (log.fault >= 0 && touches(v, log.zoom_from, zoom_to, log.lines))
            log.zoom_visits.push_back(v);
    };
    for (const Retired &v : shop.retired())
        settle(v);
    shop.retired().clear();
    if (l.kind == IN_CHAIR && shop.has(l.client)) {
        for (std::vector<Retired> *p : {&log.pending, &log.pending_recent}) {
            for (Retired &v : *p) {
                v.gone = e;
                settle(v);
            }
            p->clear();
        }
    }
    for (const Retired &v : shop.abandoned()) {
        if (v.in < EXACT_LINES) {
            log.pending.push_back(v);
            continue;
        }
        if (log.pending_recent.size() >= (size_t)RING) // the oldest is left out
            log.pending_recent.erase(log.pending_recent.begin(), log.pending_recent.begin() + RING / 2);
        log.pending_recent.push_back(v);
    }
    shop.abandoned().clear();
    // The settled visits the ring no longer reaches go.
    if (e % RING == 0 && !log.recent.empty())
        log.recent.erase(std::remove_if(log.recent.begin(), log.recent.end(),
                                        [&](const Visit &v) { return end_of(v, e + 1) < e - RING; }),
                         log.recent.end());
    if (e >= EXACT_LINES - RING)
        keep_zoom(log, e, check.first_finding());
}
