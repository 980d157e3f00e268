// The live view of fryzjer-check --live on small logs: who is where, the
// status line and its clock, the run's speed, the barber.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/log_words.hpp"
#include "live.hpp"

namespace {

// The live view as fryzjer-check runs it: the shop's replay takes each line
// first, then the watch.
struct Watch {
    Replay shop{CLIENTS, false};
    LiveState s{shop};
    void feed(const std::string &line, double t)
    {
        ParsedLine p = parse_line(line);
        shop.feed(p);
        live_feed(s, p, t);
    }
};

// Who waits, in order.
std::vector<int> queue(const Replay &shop)
{
    std::vector<int> out(shop.waiting().size());
    std::transform(shop.waiting().begin(), shop.waiting().end(), out.begin(),
                   [](const Queue::Entry &w) { return w.second; });
    return out;
}

void busy_shop(Watch &w)
{
    double t = 1;
    // Five inside, with three-digit numbers: the widest picture.
    for (const std::string &l : log_lines("101i 102i 103i 104i 105i 101c B"))
        w.feed(l, t += 0.01);
}

TEST(LiveView, FollowsWhoIsWhere)
{
    Watch w;
    const Replay &shop = w.shop;
    const LiveState &s = w.s;
    std::vector<std::string> log = log_lines("2i 3i 2c B 1i 6t 2l 3c");
    double t = 100;
    for (const std::string &l : log)
        w.feed(l, t += 1);
    EXPECT_EQ(shop.arrived(), 4);
    EXPECT_EQ(shop.served(), 1);
    EXPECT_EQ(shop.turned_away(), 1);
    EXPECT_EQ(shop.chair(), 3);
    EXPECT_FALSE(shop.cutting()); // 3 has not woken the barber yet
    EXPECT_EQ(queue(shop), std::vector<int>{1});
    std::string line = status_line(s, t + 5, 200);
    EXPECT_NE(line.find("[1 . . . | 3]"), std::string::npos) << line;
    EXPECT_NE(line.find("4/1000 arrived"), std::string::npos) << line;
    EXPECT_NE(line.find("served 1, away 1"), std::string::npos) << line;
    EXPECT_NE(line.find("barber napping"), std::string::npos) << line;
    EXPECT_EQ(line.rfind("00:1", 0), 0u) << line; // 13 s since the first line
}

// A client whose road stops at an error line in the queue leaves the places
// when the chair next changes hands, where the picture ends its bar; one
// that stops silently stays, as nobody can tell yet. The check still counts
// both inside: neither visit ended.
TEST(LiveView, AStoppedClientLeavesAtTheNextChair)
{
    Watch w;
    double t = 1;
    for (const std::string &l : log_lines("1i 2i 3i 4i 1c B 2e"))
        w.feed(l, t += 1);
    EXPECT_EQ(queue(w.shop), (std::vector<int>{2, 3, 4}));
    for (const std::string &l : log_lines("1l 3c"))
        w.feed(l, t += 1);
    EXPECT_EQ(queue(w.shop), std::vector<int>{4});
    EXPECT_EQ(w.shop.chair(), 3);
    EXPECT_EQ(w.shop.inside(), 3);
    EXPECT_EQ(w.shop.visit(2).gone, 8); // the line of 3's chair, from 0
    EXPECT_NE(status_line(w.s, t, 200).find("[4 . . . | 3]"), std::string::npos) << status_line(w.s, t, 200);
}

// A late barber line comes with the chair empty: the barber is not cutting.
// The speed comes from the pace of the arrivals after the burst.
TEST(LiveView, TheBarberAndTheSpeed)
{
    Watch w;
    double t = 10;
    for (const std::string &l : log_lines("1t 2t 3t 4t 5t 6t 7i 7c 7l B"))
        w.feed(l, t += 0.001);
    EXPECT_FALSE(w.shop.cutting());
    EXPECT_EQ(run_speed(w.s), 0); // one arrival after the burst: no pace yet
    for (double gap : {0.02, 2.0, 0.5}) {
        SCOPED_TRACE("arrivals " + std::to_string(gap) + " s apart");
        Watch r;
        t = 10;
        for (int c = 1; c <= 20; c++)
            r.feed(std::to_string(c) + ": " + TEXT_TURNED_AWAY, t += c > FIRST_BURST ? gap : 0.001);
        double want = gap == 2.0 ? 1 : PAUSE / gap;
        EXPECT_EQ(run_speed(r.s), want);
        std::string line = status_line(r.s, t, 200);
        EXPECT_NE(line.find(gap == 2.0 ? "real speed" : std::to_string((int)want) + "x speed"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(speed_words(1), "at the shop's own speed");
    EXPECT_EQ(speed_words(100), "about 100 times faster");
    EXPECT_EQ(speed_words(0.5), "about 2 times slower");
}

// The clock as a watcher reads it: minutes and seconds under 60, hours once
// past one (a stopped run can last that long); and the speed in two figures,
// as the summary and the picture give it.
TEST(LiveView, TheClockAndTheSpeedReadRight)
{
    Watch w;
    w.feed(std::string("1: ") + TEXT_CAME_IN, 1000);
    const struct {
        double elapsed;
        const char *clock;
    } clocks[] = {{0, "00:00"},      {59.4, "00:59"},     {61, "01:01"},      {3599, "59:59"},
                  {3600, "1:00:00"}, {3661, "1:01:01"},   {4500, "1:15:00"},  {7199, "1:59:59"},
                  {36000 + 59 * 60 + 1, "10:59:01"}};
    for (const auto &c : clocks) {
        SCOPED_TRACE(std::to_string(c.elapsed) + " s");
        std::string line = status_line(w.s, 1000 + c.elapsed, 200);
        EXPECT_EQ(line.substr(0, line.find(' ')), c.clock) << line;
    }
    // Every second of three hours: the fields read back as the time shown.
    for (long t = 0; t < 3 * 3600; t += 7) {
        std::string clock = status_line(w.s, 1000 + (double)t, 200);
        clock.resize(clock.find(' '));
        long h = 0, m = 0, sec = 0;
        int n = std::count(clock.begin(), clock.end(), ':');
        if (n == 2)
            sscanf(clock.c_str(), "%ld:%ld:%ld", &h, &m, &sec);
        else
            sscanf(clock.c_str(), "%ld:%ld", &m, &sec);
        EXPECT_TRUE(m < 60 && sec < 60 && h * 3600 + m * 60 + sec == t && (n == 2) == (t >= 3600))
            << t << " s shown as " << clock;
    }
    // Arrivals after the burst at a pace that makes the run `speed` times
    // the shop's: shown in two figures.
    const struct {
        double speed;
        const char *shown;
    } speeds[] = {{12, "12x"}, {15, "15x"}, {37, "37x"}, {150, "150x"}, {2.5, "2.5x"}, {0.4, "0.4x"}};
    for (const auto &c : speeds) {
        SCOPED_TRACE("a run " + std::string(c.shown) + " the shop's speed");
        Watch r;
        double t = 10;
        for (int k = 1; k <= 20; k++)
            r.feed(std::to_string(k) + ": " + TEXT_TURNED_AWAY, t += k > FIRST_BURST ? PAUSE / c.speed : 0.001);
        std::string line = status_line(r.s, t, 200);
        EXPECT_NE(line.find(std::string(" ") + c.shown + " speed"), std::string::npos)
            << line;
    }
}

TEST(LiveView, TheStatusLineFitsAnyWidth)
{
    Watch w;
    busy_shop(w);
    const LiveState &s = w.s;
    for (int width = 1; width <= 140; width++) {
        std::string line = status_line(s, 20, width);
        EXPECT_LT((int)line.size(), std::max(width, 1)) << width << ": " << line;
        if (width >= 12) {
            EXPECT_EQ(line.find("00:"), 0u) << width << ": " << line;
        }
        if (width >= 30) {
            EXPECT_NE(line.find("/1000"), std::string::npos) << width << ": " << line;
        }
        if (width >= 100) {
            EXPECT_NE(line.find("barber"), std::string::npos) << width << ": " << line;
        }
    }
}

// A stop of the view (Ctrl-Z stops the whole pipeline) is time the shop
// stood still: the waits, the speed, the clock and the estimate after it are
// those of the same run without the stop, wherever in the run it falls.
TEST(LiveView, AStopIsNotTheShops)
{
    // A full queue, so that a stop falls in clients' waits.
    const std::vector<std::string> lines =
        log_lines("1i 2i 3i 4i 5i 1c B 6t 1l 2c B 7i 8t 2l 3c B 9i 3l 4c B 10i 4l 5c B 11i 5l 7c B "
                  "12i 7l 9c B 13i 9l 10c B 10l 11c B 11l 12c B 12l 13c B 13l");
    for (size_t stop_at : {size_t(2), size_t(9), size_t(20), lines.size() - 1}) {
        SCOPED_TRACE("a 60-s stop after line " + std::to_string(stop_at));
        Watch ideal, stopped;
        double t = 100;
        for (size_t i = 0; i < lines.size(); i++) {
            t += i < 6 ? 0.001 : 0.01;
            ideal.feed(lines[i], t);
            stopped.feed(lines[i], i > stop_at ? t + 60 : t);
            if (i == stop_at)
                live_stood(stopped.s, 60);
        }
        EXPECT_GT(ideal.s.longest_wait, 0.05);
        EXPECT_NEAR(stopped.s.longest_wait, ideal.s.longest_wait, 1e-3);
        EXPECT_EQ(stopped.s.longest_wait_client, ideal.s.longest_wait_client);
        EXPECT_GT(run_speed(ideal.s), 0);
        EXPECT_EQ(run_speed(stopped.s), run_speed(ideal.s));
        EXPECT_EQ(status_line(stopped.s, t + 60 + 0.5, 200), status_line(ideal.s, t + 0.5, 200));
    }
}

} // namespace
