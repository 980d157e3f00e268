// The live view of a running shop: the state a watcher sees, fed line by
// line, and the one status line drawn from it.
#ifndef FRYZJER_LIVE_HPP
#define FRYZJER_LIVE_HPP

#include <map>
#include <string>

#include "check.hpp"

struct LiveState {
    int clients = CLIENTS;
    double start = 0;         // when the watch began (0: at the first line)
    double last_arrival = 0;  // when the latest client arrived
    double burst_end = -1;    // when the first paced client arrived
    int arrived = 0;
    int served = 0;
    int turned_away = 0;
    long came_in = 0;         // clients come in so far
    std::map<long, int> waiting; // in the queue: the client by its order of coming in
    int chair = 0;            // 0: empty
    bool cutting = false;
    double longest_wait = 0;  // seconds from coming in to the chair
    int longest_wait_client = 0;
    struct Inside {
        long order;
        double since;
    };
    std::map<int, Inside> inside; // the clients in the queue or the chair
};

void live_feed(LiveState &s, const ParsedLine &l, double now);

// The run's speed against the shop's own, from the pace of the arrivals
// after the burst (the program paces them 2 s apart): 0 where fewer than two
// were seen; 1 within a fifth of the shop's own pace; otherwise rounded to
// two figures, as "fryzjer-fast 100" gives about 100.
double run_speed(const LiveState &s);
// "at the shop's own speed", "about 100 times faster" or "about 3 times slower".
std::string speed_words(double speed);

// At most width - 1 characters, so the terminal never wraps it.
std::string status_line(const LiveState &s, double now, int width);

#endif
