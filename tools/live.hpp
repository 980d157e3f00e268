// The live view of a running shop: the shop's replay as a watcher sees it,
// with the times the lines came, and the one status line drawn from it.
#ifndef FRYZJER_LIVE_HPP
#define FRYZJER_LIVE_HPP

#include <memory>
#include <string>
#include <vector>

#include "replay.hpp"

// When each client in the queue came in, in seconds after the first, by client,
// in blocks that grow with the clients the log shows; negative: not in the
// queue. Four bytes each, as a million clients can be inside at once: a
// float holds a wait of hours to a millisecond, far finer than it is timed.
class CameAt {
public:
    double get(int client) const
    {
        size_t b = (size_t)client / BLOCK;
        float t = b < b_.size() ? b_[b][(size_t)client % BLOCK] : -1;
        return t < 0 ? -1 : from_ + t;
    }
    void came(int client, double t);
    void left(int client);

private:
    static const size_t BLOCK = 4096;
    std::vector<std::unique_ptr<float[]>> b_;
    double from_ = 0;
    bool started_ = false;
};

// The watch's own account: when things came. Who is where it reads from the
// shop's replay, which must have taken each line before the watch does.
struct LiveState {
    explicit LiveState(const Replay &shop) : shop(&shop) {}
    const Replay *shop;
    // Times are the view's clock less the seconds it stood stopped: the
    // shop stood still with it (Ctrl-Z stops the whole pipeline), and no
    // client waited, nor the shop went, in that time.
    double stood = 0;
    double start = 0;         // when the watch began (0: at the first line)
    double last_arrival = 0;  // when the latest client arrived
    double burst_end = -1;    // when the first paced client arrived
    double longest_wait = 0;  // seconds from coming in to the chair
    int longest_wait_client = 0;
    CameAt came_at; // the clients in the queue: when they came in
};

// The shop's clock at the view's time now.
inline double live_clock(const LiveState &s, double now) { return now - s.stood; }
// The view stood stopped this long: left out of every time after it.
void live_stood(LiveState &s, double seconds);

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
