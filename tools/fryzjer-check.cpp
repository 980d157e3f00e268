// fryzjer-check: reads a log of the shop on standard input and says whether
// the run kept the protocol. Exit status 0: kept; 1: broken; 2: usage.
//
// With --live it sits at the end of a pipe from a running shop: every line
// goes through to standard output unchanged, a status line is kept at the
// bottom of the terminal (when standard error is one), and the summary and
// verdict go to standard error at the end.
//
// With --svg FILE it also writes a picture of the run there.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "check.hpp"
#include "live.hpp"
#include "svg.hpp"

namespace {

const char ERASE[] = "\r\033[K"; // carriage return, erase to the end of the line
const double REDRAW = 0.25;      // seconds between status redraws at the most

int usage()
{
    fprintf(stderr, "usage: fryzjer-check [--live] [--partial] [--clients N] [--svg FILE] < LOG\n"
                    "  --live       pass the lines through, show the shop on a status line,\n"
                    "               and print the summary and verdict on standard error\n"
                    "  --partial    the run had a fault: allow error lines, missing clients\n"
                    "               and visits that stop early; check every other rule\n"
                    "  --clients N  clients the run starts (default 1000)\n"
                    "  --svg FILE   write a picture of the run to FILE\n");
    return 2;
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

bool write_all(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t)n;
    }
    return true;
}

int terminal_width()
{
    winsize ws;
    if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

struct Input {
    std::vector<ParsedLine> lines;
    std::string partial_line;
    FILE *svg = nullptr; // kept open from the start, written at the end
    std::string svg_path;
    std::vector<SvgEvent> events;
};

// Takes the complete lines out of a chunk; returns them as text too.
std::string take_lines(Input &in, const char *chunk, size_t n, LiveState *live, double t)
{
    std::string whole;
    for (size_t i = 0; i < n; i++) {
        if (chunk[i] != '\n') {
            in.partial_line += chunk[i];
            continue;
        }
        ParsedLine p = parse_line(in.partial_line);
        in.lines.push_back(p);
        if (in.svg)
            in.events.push_back({p, (long)in.lines.size(), live ? t : -1});
        if (live)
            live_feed(*live, p, t);
        whole += in.partial_line;
        whole += '\n';
        in.partial_line.clear();
    }
    return whole;
}

int finish(Input &in, bool partial, int clients, FILE *out, const LiveState *live)
{
    bool whole = in.partial_line.empty();
    if (!whole) {
        in.lines.push_back(parse_line(in.partial_line));
        if (in.svg)
            in.events.push_back({in.lines.back(), (long)in.lines.size(), live ? now() : -1});
    }
    Verdict v = check_log(in.lines, whole, clients, partial);
    std::string text = describe(v, partial);
    if (live && live->longest_wait > 0) {
        char b[96];
        snprintf(b, sizeof b, "longest wait in the queue: %.1f s (client %d)\n",
                 live->longest_wait, live->longest_wait_client);
        text = b + text;
    }
    fputs(text.c_str(), out);
    std::string why;
    if (in.svg && !svg_close(in.svg, svg_picture(in.events, v, clients, partial), why)) {
        fprintf(stderr, "fryzjer-check: cannot write %s: %s\n", in.svg_path.c_str(), why.c_str());
        return 2;
    }
    return v.kept ? 0 : 1;
}

volatile sig_atomic_t stopped_by = 0;

// Closing the input ends the read loop at once, even a read not yet begun.
void stop(int sig)
{
    stopped_by = sig;
    close(0);
}

int run_live(Input &in, bool partial, int clients)
{
    signal(SIGPIPE, SIG_IGN);
    // Ctrl-C ends the shop and its view together: the view still gives the
    // summary and the picture of what it saw, then dies by the signal.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction a = {}, old = {};
        a.sa_handler = stop;
        // A signal ignored at start (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &a, nullptr);
    }
    bool status = isatty(2);
    LiveState live;
    live.clients = clients;
    std::string pending;  // lines not yet passed through
    bool drawn = false, open = true;
    double last_draw = 0;
    char chunk[65536];
    while (open) {
        if (status) {
            pollfd p = {0, POLLIN, 0};
            poll(&p, 1, (int)(REDRAW * 1000));
        }
        ssize_t n = read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            open = false;
        else
            pending += take_lines(in, chunk, (size_t)n, &live, now());
        if (!status) {
            write_all(1, pending); // stdout may be the same terminal: no delay
            pending.clear();
            continue;
        }
        double t = now();
        if (open && t - last_draw < REDRAW)
            continue;
        // Lines go out where the status line stood, and it is drawn again
        // below them.
        std::string screen = drawn ? ERASE : "";
        write_all(2, screen);
        write_all(1, pending);
        pending.clear();
        if (open) {
            write_all(2, status_line(live, t, terminal_width()));
            drawn = true;
        }
        last_draw = t;
    }
    if (!in.partial_line.empty())
        write_all(1, in.partial_line);
    int rc = finish(in, partial, clients, stderr, &live);
    if (stopped_by) {
        signal(stopped_by, SIG_DFL);
        raise(stopped_by);
    }
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    bool partial = false, live = false;
    int clients = 1000;
    Input in;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--partial") == 0)
            partial = true;
        else if (strcmp(argv[i], "--live") == 0)
            live = true;
        else if (strcmp(argv[i], "--clients") == 0 && i + 1 < argc)
            clients = atoi(argv[++i]);
        else if (strcmp(argv[i], "--svg") == 0 && i + 1 < argc && argv[i + 1][0])
            in.svg_path = argv[++i];
        else
            return usage();
    }
    if (clients < 1 || clients > 1000000)
        return usage();
    if (!in.svg_path.empty()) {
        std::string why;
        in.svg = svg_open(in.svg_path, why);
        if (!in.svg) {
            fprintf(stderr, "fryzjer-check: cannot write %s: %s\n", in.svg_path.c_str(), why.c_str());
            return 2;
        }
    }
    if (live)
        return run_live(in, partial, clients);

    char chunk[65536];
    ssize_t n;
    while ((n = read(0, chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        take_lines(in, chunk, (size_t)n, nullptr, 0);
    }
    return finish(in, partial, clients, stdout, nullptr);
}
