// The live view of a running shop: the state a watcher sees, fed line by
// line, and the one status line drawn from it.
#ifndef FRYZJER_LIVE_HPP
#define FRYZJER_LIVE_HPP

#include <deque>
#include <map>
#include <string>

#include "check.hpp"

struct LiveState {
    int clients = 1000;
    double start = 0;         // when the first line came
    double last_arrival = 0;  // when the latest client arrived
    double burst_end = -1;    // when the first paced client arrived
    int arrived = 0;
    int served = 0;
    int turned_away = 0;
    std::deque<int> waiting;  // in the queue, in the order they came in
    int chair = 0;            // 0: empty
    bool cutting = false;
    double longest_wait = 0;  // seconds from coming in to the chair
    int longest_wait_client = 0;
    std::map<int, double> came_in_at;
};

void live_feed(LiveState &s, const ParsedLine &l, double now);

// At most width - 1 characters, so the terminal never wraps it.
std::string status_line(const LiveState &s, double now, int width);

#endif
