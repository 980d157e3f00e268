// fryzjer-check: reads a log of the shop (a file, or standard input) and says
// whether the run kept the protocol. Exit status 0: kept; 1: broken; 2: usage,
// or the log could not be read or the verdict not written; 3: kept but for
// late barber lines; 4: kept up to where the log ends, before the run did.
//
// With --live it sits at the end of a pipe from a running shop: every line
// goes through to standard output unchanged, a status line is kept at the
// bottom of the terminal (when standard error is one), and the summary and
// verdict go to standard error at the end.
//
// With --svg PICTURE it also writes a picture of the run to that file.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "check.hpp"
#include "number.h"
#include "live.hpp"
#include "svg.hpp"

namespace {

// The status line is left with the cursor at its start, and erased from
// there to the end of the screen. A terminal that rewraps its lines when it
// narrows (tmux, most of today's) keeps the cursor on the first of the rows
// the old line now takes, so all of them go; one that cuts lines short
// keeps it on the one row. Erasing from the end of the line instead would
// leave the rows above it among the log's lines. The rows below are erased
// from the next one down (the cursor saved and put back): erasing from the
// top left corner clears the whole screen, which tmux scrolls into its
// history, status line and all.
const char ERASE[] = "\r\0337\033[K\033[B\033[J\0338";
// The line is drawn with the terminal's wrap off: narrowed between our
// reading its width and our writing, it cuts the line short rather than
// wrap it onto a row of its own, which the carriage return would not reach.
const char WRAP_OFF[] = "\033[?7l", WRAP_ON[] = "\033[?7h";
// With the lines going elsewhere the status line stands alone, kept on the
// bottom row. A terminal that rewraps a line when it narrows (tmux) keeps
// as many rows as before and pushes the extra ones off the top into its
// history, out of any program's reach: on the top rows of a screen not yet
// full, those would be pieces of the status line.
const char TO_BOTTOM[] = "\033[999B\r";
// --clients at the most: what the check's memory bound is measured for.
const long MOST_CLIENTS = 1000000;
const double REDRAW = 0.25;      // seconds between status redraws at the most
// No line of the shop is this long; a longer one is kept only this far, so
// a log without line ends cannot fill the memory.
const size_t LONGEST_LINE = 256;
const size_t LONGEST_HELD = 65536; // --live: a torn line held back at the most

const char HELP[] =
    "Usage: fryzjer-check [OPTION]... [FILE]\n"
    "Check a log of the fryzjer barber shop against its protocol.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "  --live         pass the lines through, show the shop on a status line,\n"
    "                 and print the summary and verdict on standard error\n"
    "  --partial      the run had a fault: allow error lines, missing clients\n"
    "                 and visits that stop early; check every other rule\n"
    "  --clients N    clients the run starts (1 to %ld, default %d)\n"
    "  --svg PICTURE  also write a picture of the run, an SVG image, to the\n"
    "                 file PICTURE\n"
    "  --mark LINE:LABEL  in the picture, mark the point after line LINE\n"
    "                 (0: before the first) with LABEL\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 the protocol was kept, 1 it was broken,\n"
    "2 a usage error, or the log could not be read or the verdict or the\n"
    "picture written, 3 kept but for late barber lines (a barber line after\n"
    "its client's goodbye: a stop held it past the haircut), 4 kept up to\n"
    "where the log ends, before the run did.\n";

struct Options {
    bool partial = false, live = false;
    int clients = CLIENTS;
    const char *file = nullptr; // nullptr or "-": standard input
    std::string svg; // empty: no picture
    long mark_after = -1; // --mark: after which line, -1 for none
    std::string mark_label;
};

int cannot_write(const std::string &path, const std::string &why)
{
    fprintf(stderr, "fryzjer-check: cannot write %s: %s\n", path.c_str(), why.c_str());
    return 2;
}

int io_error(const char *what, int err)
{
    fprintf(stderr, "fryzjer-check: %s: %s\n", what, strerror(err));
    return 2;
}

// Writes a text to standard output, which must take it whole.
int print(const char *text)
{
    if (fputs(text, stdout) < 0 || fflush(stdout) != 0)
        return io_error("standard output", errno);
    return 0;
}

// With no complaint, the help on standard output; with one, that and a
// pointer to the help on standard error. Returns the exit status.
int usage(const std::string &what = "")
{
    if (what.empty()) {
        char help[sizeof HELP + 32];
        snprintf(help, sizeof help, HELP, MOST_CLIENTS, CLIENTS);
        return print(help);
    }
    fprintf(stderr, "fryzjer-check: %s (see fryzjer-check --help)\n", what.c_str());
    return 2;
}


enum { OPT_LIVE = 256, OPT_PARTIAL, OPT_CLIENTS, OPT_SVG, OPT_VERSION, OPT_MARK };
const option LONG_OPTIONS[] = {
    {"live", no_argument, nullptr, OPT_LIVE},
    {"partial", no_argument, nullptr, OPT_PARTIAL},
    {"clients", required_argument, nullptr, OPT_CLIENTS},
    {"svg", required_argument, nullptr, OPT_SVG},
    {"mark", required_argument, nullptr, OPT_MARK},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// What getopt_long would not take, named as it was given (a long option
// without its value): c is its answer, arg the last argument it read.
int bad_option(int c, const std::string &arg)
{
    // optopt: 0 for an unknown long option, a known one's value, or the
    // unknown short option.
    bool long_one = optopt == 0 || optopt == 'h' || optopt >= OPT_LIVE;
    std::string name = long_one ? arg.substr(0, arg.find('=')) : "-" + std::string(1, (char)optopt);
    if (c == ':')
        return usage("option '" + name + "' needs " +
                     (optopt == OPT_SVG ? "a file name" : optopt == OPT_MARK ? "LINE:LABEL" : "a number"));
    if (optopt && long_one)
        return usage("option '" + name + "' takes no value");
    return usage("unknown option '" + name + "'");
}

// Returns -1 when the check is to run, or the exit status.
int parse_options(int argc, char **argv, Options &o)
{
    opterr = 0; // its complaints are ours to word
    int c;
    while ((c = getopt_long(argc, argv, ":h", LONG_OPTIONS, nullptr)) != -1) {
        switch (c) {
        case 'h':
            return usage();
        case OPT_VERSION:
            return print("fryzjer-check (fryzjer) " FRYZJER_VERSION "\n");
        case OPT_PARTIAL:
            o.partial = true;
            break;
        case OPT_LIVE:
            o.live = true;
            break;
        case OPT_CLIENTS:
            long n;
            if (read_number(optarg, 1, MOST_CLIENTS, &n) != 0)
                return usage(std::string("--clients: '") + optarg + "' is not a whole number from 1 to " +
                             std::to_string(MOST_CLIENTS));
            o.clients = (int)n;
            break;
        case OPT_SVG:
            if (!*optarg)
                return usage("option '--svg' needs a file name");
            // Standard output has the verdict, or with --live the log.
            if (strcmp(optarg, "-") == 0)
                return usage("--svg: the picture goes to a file, not to standard output");
            o.svg = optarg;
            break;
        case OPT_MARK: {
            const char *colon = strchr(optarg, ':');
            std::string line = colon ? std::string(optarg, (size_t)(colon - optarg)) : optarg;
            long after;
            if (!colon || !colon[1] || read_number(line.c_str(), 0, LONG_MAX, &after) != 0)
                return usage(std::string("--mark: '") + optarg + "' is not LINE:LABEL, LINE a line's number or 0");
            o.mark_after = after;
            o.mark_label = colon + 1;
            break;
        }
        default:
            return bad_option(c, argv[optind - 1]);
        }
    }
    if (o.mark_after >= 0 && o.svg.empty())
        return usage("--mark: a mark is drawn in the picture: give --svg too");
    if (optind < argc)
        o.file = argv[optind++];
    if (optind < argc)
        return usage(std::string("extra operand '") + argv[optind] + "'");
    return -1;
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
    int fd = 0;
    const char *name = "standard input";
    LogCheck check;
    std::string line; // the line being read, at most LONGEST_LINE + 1 long
    // --svg: what the picture keeps of the log as it is read (its first
    // lines one by one, the rest folded).
    FILE *svg = nullptr; // opened at the start, written at the end
    std::string svg_path;
    SvgLog picture;
    explicit Input(const Options &o) : check(o.clients, o.partial, !o.svg.empty()) {}
};

// Opens the log and the picture's file; returns -1, or the exit status.
int open_files(Input &in, const Options &o)
{
    if (o.file && strcmp(o.file, "-") != 0) {
        in.name = o.file;
        in.fd = open(o.file, O_RDONLY | O_CLOEXEC);
        if (in.fd < 0)
            return io_error(o.file, errno);
    } else if (isatty(0)) {
        // Else a user who forgot the log sees a command that hangs.
        fputs("fryzjer-check: reading the log from standard input (the terminal); "
              "end it with Ctrl-D\n", stderr);
    }
    // Opened before the log is read: a path that cannot be written fails at
    // once, not at the end of a long run.
    if (!o.svg.empty()) {
        std::string why;
        in.svg_path = o.svg;
        in.picture.mark_after = o.mark_after;
        in.picture.mark_label = o.mark_label;
        in.svg = svg_open(o.svg, why);
        if (!in.svg)
            return cannot_write(o.svg, why);
    }
    return -1;
}

// A line the check has read, to the picture and the live view; t: when it
// came, negative where that is not known.
void show_line(Input &in, const ParsedLine &p, LiveState *live, double t)
{
    if (in.svg)
        svg_add(in.picture, p, live && t >= 0 ? live_clock(*live, t) : t, in.check);
    if (live)
        live_feed(*live, p, t);
}

// One line to the check, and to the picture and the live view. last: the
// torn rest at the end.
void take_line(Input &in, const char *text, size_t n, LiveState *live, double t, bool last = false)
{
    show_line(in, last ? in.check.last_line(text, n) : in.check.line(text, n), live, t);
}

// Feeds the complete lines of a chunk to the check (and the live view); a
// line wholly in the chunk is read where it lies.
void take_lines(Input &in, const char *chunk, size_t n, LiveState *live, double t)
{
    const char *end = chunk + n;
    while (chunk < end) {
        ParsedLine p;
        size_t usual = in.line.empty() ? usual_line(chunk, (size_t)(end - chunk), p) : 0;
        if (usual) { // the most read: found with its line end in one look
            in.check.feed(p);
            show_line(in, p, live, live ? t : -1);
            chunk += usual + 1;
            continue;
        }
        const char *nl = static_cast<const char *>(memchr(chunk, '\n', (size_t)(end - chunk)));
        const char *stop = nl ? nl : end;
        size_t room = LONGEST_LINE + 1 - std::min(in.line.size(), LONGEST_LINE + 1);
        size_t take = std::min((size_t)(stop - chunk), room);
        if (nl && in.line.empty()) {
            take_line(in, chunk, take, live, live ? t : -1);
        } else {
            in.line.append(chunk, take);
            if (!nl)
                break;
            take_line(in, in.line.data(), in.line.size(), live, live ? t : -1);
            in.line.clear();
        }
        chunk = nl + 1;
    }
}

// Reads once; false at the end of the input. err: the read's error, or 0.
bool read_some(const Input &in, char *chunk, size_t size, ssize_t &n, int &err)
{
    do
        n = read(in.fd, chunk, size);
    while (n < 0 && errno == EINTR);
    err = n < 0 ? errno : 0;
    return n > 0;
}

// t: when the torn last line is taken to have come, negative where unknown.
Verdict finish(Input &in, double t)
{
    bool whole = in.line.empty();
    if (!whole)
        take_line(in, in.line.data(), in.line.size(), nullptr, t, true);
    return in.check.finish(whole);
}

// Before the verdict, so that a picture that cannot be written is an error
// with no verdict, as every other one.
int write_picture(const Input &in, const Verdict &v, double speed)
{
    std::string why;
    if (in.svg && !svg_close(in.svg, svg_picture(in.picture, in.check, v, speed), why))
        return cannot_write(in.svg_path, why);
    return 0;
}

int run_plain(Input &in)
{
    static char chunk[65536];
    ssize_t n;
    int err;
    while (read_some(in, chunk, sizeof chunk, n, err))
        take_lines(in, chunk, (size_t)n, nullptr, 0);
    if (err)
        return io_error(in.name, err);
    Verdict v = finish(in, -1);
    int failed = write_picture(in, v, 0);
    if (!failed)
        failed = print(describe(v, in.check.partial()).c_str());
    return failed ? failed : exit_status(v);
}

volatile sig_atomic_t input_fd = 0;
volatile sig_atomic_t stopped_by = 0; // the first stop signal that came
volatile sig_atomic_t cut_short = 0;  // a second one: the input was closed
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t suspend_asked = 0;
volatile sig_atomic_t continued = 0;

const char *signal_words(int sig)
{
    return sig == SIGINT ? "SIGINT (Ctrl-C)" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// --live: the summary and the verdict on standard error.
int summary(Input &in, const LiveState &live)
{
    Verdict v = finish(in, live_clock(live, now()));
    // Waits in the shop's seconds, where the pace of the run tells its speed.
    double speed = run_speed(live);
    if (int failed = write_picture(in, v, speed))
        return failed;
    std::string text = describe(v, in.check.partial());
    if (live.longest_wait > 0) {
        char b[128];
        snprintf(b, sizeof b, "longest wait in seconds%s: %.1f (client %d)\n",
                 speed > 0 ? " of the shop" : "", live.longest_wait * (speed > 0 ? speed : 1),
                 live.longest_wait_client);
        text = b + text;
    }
    if (speed > 0)
        text = "speed: this run went " + speed_words(speed) + "\n" + text;
    if (stopped_by)
        text = std::string("interrupted: by ") + signal_words(stopped_by) +
               (cut_short ? "; a second signal ended the reading: what follows judges the lines read"
                          : "; the lines that followed were read to the end of the input: what follows "
                            "judges them all") +
               "\n" + text;
    if (!write_all(2, text))
        return 2;
    return exit_status(v);
}

// A new size wakes the loop (poll returns EINTR) to redraw at once.
void on_resize(int) { resized = 1; }

// Ctrl-Z: the loop erases the status line, then stops.
void on_suspend(int) { suspend_asked = 1; }

// Continued after a stop the view could not see coming (SIGSTOP): the loop
// leaves out the time since it last ran.
void on_continue(int) { continued = 1; }

// Ctrl-C reaches the shop too, which ends and closes the pipe: the lines
// still in it are read first. A second signal (the shop goes on, or its
// end is slow) closes the input, which ends the read loop at once, even a
// read not yet begun.
void on_stop(int sig)
{
    if (stopped_by == 0) {
        stopped_by = sig;
        return;
    }
    cut_short = 1;
    close(input_fd);
}

// The view still gives the summary and the picture of what it saw, then
// dies by the signal. Returns the signals caught.
sigset_t catch_stops(int fd)
{
    input_fd = fd;
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction a = {}, old = {};
        a.sa_handler = on_stop;
        // A signal ignored at start (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN &&
            sigaction(sig, &a, nullptr) == 0)
            sigaddset(&stops, sig);
    }
    return stops;
}

// After the summary: a stop caught dies by its signal.
void die_if_stopped(const sigset_t &stops)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&stops, sig))
            signal(sig, SIG_DFL);
    if (stopped_by)
        raise(stopped_by);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr); // a stop held off ends the view here
}

// --live's screen: the lines read and not yet passed through (whole lines
// but at the end), and the status line below them.
struct Screen {
    bool status = false; // standard error is a terminal: the status line is drawn
    std::string pending;
    size_t whole_up_to = 0;
    bool drawn = false;
    bool alone = false;  // the lines go elsewhere: the status line on the bottom row
    bool to_bottom = true;
    double last_draw = 0;

    void add(const char *chunk, size_t n)
    {
        pending.append(chunk, n);
        size_t nl = pending.rfind('\n');
        whole_up_to = nl == std::string::npos ? 0 : nl + 1;
        if (pending.size() - whole_up_to > LONGEST_HELD)
            whole_up_to = pending.size();
    }
    // Whether to pass lines through and redraw now.
    bool due(bool open, double t) const
    {
        return !open || !status || t - last_draw >= REDRAW || pending.size() >= LONGEST_HELD * 16 ||
               resized;
    }
    // Lines go out where the status line stood, and it is drawn again below
    // them. At the end (open false) the torn rest goes too, and no status
    // line. False where standard output fails.
    bool show(bool open, const LiveState &live, double t)
    {
        to_bottom = to_bottom || resized;
        resized = 0;
        size_t out = open ? whole_up_to : pending.size();
        if (drawn)
            write_all(2, ERASE);
        drawn = false;
        if (!write_all(1, pending.substr(0, out)))
            return false;
        pending.erase(0, out);
        whole_up_to = 0;
        if (open && status) {
            std::string line = WRAP_OFF + status_line(live, t, terminal_width()) + WRAP_ON + "\r";
            if (alone && to_bottom)
                line = TO_BOTTOM + line;
            to_bottom = false;
            write_all(2, line);
            drawn = true;
        }
        last_draw = t;
        return true;
    }
};

// Ctrl-Z, unless ignored at start (a shell without job control).
void catch_suspend()
{
    struct sigaction a = {}, old = {};
    a.sa_handler = on_suspend;
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
        sigaction(SIGTSTP, &a, nullptr);
}

// The status line would stay in the terminal through the stop, and in its
// scrollback after: erased, the view stops as Ctrl-Z asked, and once
// continued draws it again at once.
void suspend(Screen &screen, LiveState &live)
{
    suspend_asked = 0;
    if (screen.drawn)
        write_all(2, ERASE);
    screen.drawn = false;
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    // The time between is the shop's standing still, on the view's own
    // clock: the whole pipeline stops at Ctrl-Z, and continues at fg.
    double stop = now();
    kill(getpid(), SIGTSTP); // stopped here until continued
    live_stood(live, now() - stop);
    continued = 0;
    catch_suspend();
    resized = 1;
}

// Whether the input has something to read; with a status line, waits at
// most REDRAW, so the clock runs with no input.
bool ready(const Input &in, bool status)
{
    if (!status)
        return true;
    pollfd p = {in.fd, POLLIN, 0};
    int r = poll(&p, 1, (int)(REDRAW * 1000));
    return r > 0 || (r < 0 && errno != EINTR);
}

int run_live(Input &in)
{
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops = catch_stops(in.fd);
    Screen screen;
    screen.status = isatty(2);
    if (screen.status) {
        struct sigaction a = {};
        a.sa_handler = on_resize;
        sigaction(SIGWINCH, &a, nullptr);
        catch_suspend();
    }
    struct sigaction c = {};
    c.sa_handler = on_continue;
    sigaction(SIGCONT, &c, nullptr);
    LiveState live(in.check.shop());
    live.start = now();
    screen.alone = !isatty(1);
    bool open = true;
    int err = 0;
    static char chunk[65536];
    double awake = live.start; // the view last seen running
    while (open) {
        if (suspend_asked)
            suspend(screen, live);
        if (continued) {
            // Stopped at some time since awake, before which no line came:
            // what more than the stop this leaves out, no client spent.
            continued = 0;
            live_stood(live, now() - awake);
            resized = 1;
        }
        awake = now();
        ssize_t n;
        if (ready(in, screen.status) && (open = read_some(in, chunk, sizeof chunk, n, err))) {
            take_lines(in, chunk, (size_t)n, &live, now());
            screen.add(chunk, (size_t)n);
        }
        double t = now();
        if (screen.due(open, t) && !screen.show(open, live, t))
            return io_error("standard output", errno);
    }
    // Held off until the summary and the picture are out: a signal now
    // would cut the picture's write short.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    int rc = err && !stopped_by ? io_error(in.name, err) : summary(in, live);
    die_if_stopped(stops);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    int done = parse_options(argc, argv, o);
    if (done >= 0)
        return done;
    Input in(o);
    done = open_files(in, o);
    if (done >= 0)
        return done;
    return o.live ? run_live(in) : run_plain(in);
}
