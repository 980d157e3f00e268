#include "live.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The picture of the places in three widths.
enum PictureForm {
    WIDE,   // "[1 2 . . | 3]"
    NARROW, // "[1 2 . .|3]"
    TINY,   // "[##..|3]"
};

std::string clock_text(double seconds)
{
    long t = seconds < 0 ? 0 : (long)(seconds + 0.5);
    char b[32];
    if (t >= 3600)
        snprintf(b, sizeof b, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    else
        snprintf(b, sizeof b, "%02ld:%02ld", t / 60, t % 60);
    return b;
}

// The places: who waits, in order, then the chair; "." a free place. A log
// with more waiting than there are places (clients that died in the queue
// never leave it) shows the first ones and how many more.
std::string picture(const Replay &s, PictureForm form)
{
    const char *gap = form == TINY ? "" : " ";
    std::string p = "[";
    int shown = 0;
    const auto &waiting = s.waiting();
    for (auto w = waiting.begin(); w != waiting.end() && shown < PLACES; ++w, ++shown)
        p += (p.size() > 1 ? gap : "") + (form == TINY ? std::string("#") : std::to_string(w->second));
    if (waiting.size() > (size_t)shown)
        p += "+" + std::to_string(waiting.size() - (size_t)shown);
    int free_places = PLACES - (int)waiting.size() - (s.chair() ? 1 : 0);
    for (int i = 0; i < free_places; i++)
        p += (p.size() > 1 ? gap : "") + std::string(".");
    p += form == WIDE ? " | " : "|";
    p += s.chair() ? std::to_string(s.chair()) : "-";
    return p + "]";
}

} // namespace

void live_stood(LiveState &s, double seconds)
{
    if (seconds > 0)
        s.stood += seconds;
}

void live_feed(LiveState &s, const ParsedLine &l, double now)
{
    now = live_clock(s, now);
    if (s.start == 0)
        s.start = now;
    if (!s.shop->has(l.client))
        return;
    if (l.kind == TURNED_AWAY || l.kind == CAME_IN) {
        s.last_arrival = now;
        if (l.client > FIRST_BURST && s.burst_end < 0)
            s.burst_end = now;
    }
    if (l.kind == CAME_IN) {
        s.came_at.came(l.client, now);
    } else if (l.kind == IN_CHAIR) {
        double came = s.came_at.get(l.client);
        if (came < 0)
            return;
        if (now - came > s.longest_wait) {
            s.longest_wait = now - came;
            s.longest_wait_client = l.client;
        }
        s.came_at.left(l.client);
    }
}

void CameAt::came(int client, double t)
{
    if (!started_) {
        started_ = true;
        from_ = t;
    }
    size_t b = (size_t)client / BLOCK;
    while (b >= b_.size()) {
        b_.emplace_back(new float[BLOCK]);
        std::fill(b_.back().get(), b_.back().get() + BLOCK, -1.0f);
    }
    b_[b][(size_t)client % BLOCK] = (float)std::max(0.0, t - from_);
}

void CameAt::left(int client)
{
    size_t b = (size_t)client / BLOCK;
    if (b < b_.size())
        b_[b][(size_t)client % BLOCK] = -1;
}

double run_speed(const LiveState &s)
{
    int paced = s.shop->arrived() - FIRST_BURST;
    if (s.burst_end < 0 || paced < 2 || s.last_arrival <= s.burst_end)
        return 0;
    double speed = (double)PAUSE * (paced - 1) / (s.last_arrival - s.burst_end);
    if (speed > 0.8 && speed < 1.25)
        return 1;
    double figure = std::pow(10, std::floor(std::log10(speed)) - 1);
    return std::round(speed / figure) * figure;
}

std::string speed_words(double speed)
{
    if (speed == 1)
        return "at the shop's own speed";
    char b[64];
    if (speed > 1)
        snprintf(b, sizeof b, "about %g times faster", speed);
    else
        snprintf(b, sizeof b, "about %.2g times slower", 1 / speed);
    return b;
}

std::string status_line(const LiveState &s, double now, int width)
{
    now = live_clock(s, now);
    double elapsed = s.start ? now - s.start : 0;
    // Time left: the remaining arrivals at the pace seen so far (the shop's
    // own until there is one), then the haircuts of those still inside, a
    // haircut taking as many paces as it takes pauses.
    const Replay &shop = *s.shop;
    double pace = PAUSE;
    int paced = shop.arrived() - FIRST_BURST;
    if (s.burst_end >= 0 && paced > 1)
        pace = (s.last_arrival - s.burst_end) / (paced - 1);
    int inside = (int)std::min(shop.waiting().size(), (size_t)PLACES) + (shop.chair() ? 1 : 0);
    double left = std::max(0, shop.clients() - shop.arrived()) * pace + inside * pace * ((double)HAIRCUT / PAUSE);

    std::string arrived = std::to_string(shop.arrived()) + "/" + std::to_string(shop.clients());
    // Each field in its forms, longest first; the most wanted field first.
    std::vector<std::vector<std::string>> fields = {
        {clock_text(elapsed)},
        {picture(shop, WIDE), picture(shop, NARROW), picture(shop, TINY)},
        {arrived + " arrived, ~" + clock_text(left) + " left", arrived + " ~" + clock_text(left),
         arrived},
        {"served " + std::to_string(shop.served()) + ", away " + std::to_string(shop.turned_away()),
         "s" + std::to_string(shop.served()) + " a" + std::to_string(shop.turned_away())},
        {shop.cutting() ? "barber cutting" : "barber napping", shop.cutting() ? "cut" : "nap"},
    };
    // The run's speed, once it is known: a compressed run's clock is not the shop's.
    double speed = run_speed(s);
    char x[32];
    snprintf(x, sizeof x, "%gx", speed);
    if (speed == 1)
        fields.push_back({"real speed", "1x"});
    else if (speed > 0)
        fields.push_back({std::string(x) + " speed", x});
    size_t room = width > 1 ? (size_t)width - 1 : 0;
    std::vector<size_t> form(fields.size(), 0);
    size_t shown = fields.size();
    // Shorten the least wanted fields first, then drop them.
    for (;;) {
        bool full = std::all_of(form.begin(), form.begin() + (long)shown, [](size_t f) { return f == 0; });
        std::string line;
        for (size_t i = 0; i < shown; i++)
            line += (i ? (full ? " | " : " ") : "") + fields[i][form[i]];
        if (line.size() <= room || shown == 1)
            return line.substr(0, room);
        size_t i = shown;
        while (i-- > 0 && form[i] + 1 >= fields[i].size()) {
        }
        if (i < shown)
            form[i]++;
        else
            shown--;
    }
}
