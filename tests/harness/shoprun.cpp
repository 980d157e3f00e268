// shoprun: runs one shop the way the tests need it and reports what happened.
//
//   shoprun --shim SHIM --log FILE [options] -- PROGRAM
//
// As root it gives the run an IPC and a PID namespace of its own: a leaked
// set is seen, and dies with the namespace; shoprun's inner half is the
// namespace's first process, so it reaps every process of the run and sees
// each exit status, and whatever way shoprun itself ends (its deadline, a
// test's timeout, a killed terminal), the kernel kills every process of the
// run with it. It mounts a /proc of that namespace, so the run's processes
// are the ones it lists. Elsewhere it runs as a child subreaper in the caller's
// namespaces. The report is key=value lines on standard output.
//
// SHIM - runs the program without the shim (a program that compresses its
// own time; the kill and fault options then find no processes to act on).
//
// Options:
//   --warp F          time compression through the shim (default 100)
//   --fail SITE       passed to the shim as SHIM_FAIL (a call named by what
//                     it hits: tests/harness/fault_site.h)
//   --delay CALL:K:MS passed to the shim as SHIM_DELAY: the K-th semget, fork
//                     or rmid (CALL) of the program waits MS ms
//   --trace DIR       passed to the shim as SHIM_TRACE_DIR
//   --out file|pipe|closed  the program's standard output: the log file
//                     itself, a pipe that shoprun copies into the log, or a
//                     pipe whose reader is gone from the start (default file);
//                     also full (/dev/full), none (standard output closed),
//                     small:BYTES (the log on a filesystem of that size,
//                     copied to the log at the end; needs root) and
//                     nonblock:K (a pipe left non-blocking, as a parent that
//                     shared it may leave it, read only from the parent's
//                     K-th pause on)
//   --stderr FILE     the program's standard error there
//   --close-after N   stop reading the pipe after N lines and close it, as
//                     `head -N` does
//   --deadline S      wall seconds before the whole run is killed (default 180)
//   --kill-queued N   kill the first client >= N that comes in, once the
//                     kernel shows it holding one of queue positions 0 to 3
//   --kill-seated N   kill the first client >= N that reaches the chair
//   --kill-signal SIG the signal of those two (default KILL)
//   --kill-barber N   SIGKILL the barber after its N-th line
//   --signal SIGS:WHO:WHEN  send SIGS (TERM, INT, HUP, QUIT, PIPE; a comma
//                     list is sent one right after the other, NAME*N N
//                     times) to the parent
//                     (WHO=parent), the process group (WHO=group), or as GNU
//                     timeout does (WHO=timeout: the parent, the group, then
//                     SIGCONT to both): WHEN=N after N lines, pause:K as the
//                     parent begins its K-th pause, final as it begins its
//                     final wait, delay while the shim delays a call. Given
//                     again, each is sent on its own cue.
//   --stop N:S        after N lines stop the process group (SIGTSTP, as
//                     Ctrl-Z does), and continue it (SIGCONT) S wall seconds
//                     later; the report says whether the kernel showed
//                     every process stopped meanwhile
//   --storm N:K       after N lines, K times: run a random 5 to 60 ms, stop
//                     the group (SIGTSTP), wait until the kernel shows every
//                     process of the run stopped (or ended), hold a random
//                     35 to 80 ms (more than a haircut), continue every
//                     process but the barber, and the barber 1 to 10 ms
//                     later: the order a busy CPU may run them in
//   --ignore SIGS     the program starts with these signals ignored (a comma
//                     list; as under nohup, or a script's background job);
//                     without it, with all five at their defaults
//   --block SIGS      the program starts with these signals blocked (a comma
//                     list, CHLD among them; as a service manager or a
//                     shell's trap may start it); without it, with nothing
//                     blocked
//   --timeout S       run the program under `timeout --preserve-status S`
//                     (the shim goes to the program only); the parent's
//                     status is then timeout's
//   --strace          run the program under `strace -f`
//   --user UID        run the program as this unprivileged user id
//   --nproc N         with this limit on the user's processes (ulimit -u)
//   --fsize BYTES     with this limit on the size of a file it writes
//                     (ulimit -f; the shim's traces pass it)
//   --tee             also copy the program's output to standard output, as
//                     it comes (needs --out pipe)
//   --report FILE     the report there instead of on standard output
// The kill, signal and stop options need --out pipe.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <poll.h>
#include <random>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "harness.hpp"
#include "shop.hpp"

namespace {


[[noreturn]] void die(const std::string &what)
{
    fprintf(stderr, "shoprun: %s\n", what.c_str());
    exit(2);
}

const std::map<std::string, int> SIGNALS = {
    {"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT},
    {"PIPE", SIGPIPE}, {"KILL", SIGKILL}, {"CONT", SIGCONT}, {"CHLD", SIGCHLD},
};

int signal_named(const std::string &name)
{
    auto s = SIGNALS.find(name);
    if (s == SIGNALS.end())
        die("no signal " + name);
    return s->second;
}

// Signals sent on one cue.
struct Signals {
    std::vector<int> sigs;
    std::string who, when; // who: parent, group or timeout
    bool sent = false;
};

struct Options {
    std::string shim, log, fail, delay, trace, out = "file", report, timeout, err;
    long small = 0, read_from = 0; // --out small:BYTES, nonblock:K
    bool tee = false, strace = false;
    double warp = 100, deadline = 180, stop_for = 0;
    long close_after = 0, stop_after = 0, storm_after = 0, storm_count = 0;
    int kill_queued = 0, kill_seated = 0, kill_signal = SIGKILL, kill_barber = 0;
    int user = -1, nproc = 0;
    long fsize = 0;
    std::vector<Signals> signals;
    std::vector<int> ignore, block;
    std::vector<char *> program;
};

// A comma list of signals, each NAME or NAME*COUNT (sent COUNT times).
std::vector<int> signals_named(const std::string &list)
{
    std::vector<int> v;
    size_t from = 0;
    for (bool last = false; !last; ) {
        size_t comma = list.find(',', from);
        last = comma == std::string::npos;
        std::string one = list.substr(from, last ? std::string::npos : comma - from);
        size_t star = one.find('*');
        long times = star == std::string::npos ? 1 : atol(one.c_str() + star + 1);
        if (times < 1 || times > 100000)
            die("bad signal count in " + one);
        v.insert(v.end(), (size_t)times, signal_named(one.substr(0, star)));
        from = comma + 1;
    }
    return v;
}

Options parse(int argc, char **argv)
{
    Options o;
    int i = 1;
    auto value = [&](const char *name) -> std::string {
        if (i + 1 >= argc)
            die(std::string("missing value for ") + name);
        return argv[++i];
    };
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") {
            for (i++; i < argc; i++)
                o.program.push_back(argv[i]);
            break;
        }
        if (a == "--shim") o.shim = value("--shim");
        else if (a == "--log") o.log = value("--log");
        else if (a == "--fail") o.fail = value("--fail");
        else if (a == "--delay") o.delay = value("--delay");
        else if (a == "--trace") o.trace = value("--trace");
        else if (a == "--out") o.out = value("--out");
        else if (a == "--stderr") o.err = value("--stderr");
        else if (a == "--report") o.report = value("--report");
        else if (a == "--tee") o.tee = true;
        else if (a == "--strace") o.strace = true;
        else if (a == "--warp") o.warp = atof(value("--warp").c_str());
        else if (a == "--deadline") o.deadline = atof(value("--deadline").c_str());
        else if (a == "--close-after") o.close_after = atol(value("--close-after").c_str());
        else if (a == "--kill-queued") o.kill_queued = atoi(value("--kill-queued").c_str());
        else if (a == "--kill-seated") o.kill_seated = atoi(value("--kill-seated").c_str());
        else if (a == "--kill-signal") o.kill_signal = signal_named(value("--kill-signal"));
        else if (a == "--kill-barber") o.kill_barber = atoi(value("--kill-barber").c_str());
        else if (a == "--ignore") o.ignore = signals_named(value("--ignore"));
        else if (a == "--block") o.block = signals_named(value("--block"));
        else if (a == "--timeout") o.timeout = value("--timeout");
        else if (a == "--user") o.user = atoi(value("--user").c_str());
        else if (a == "--nproc") o.nproc = atoi(value("--nproc").c_str());
        else if (a == "--fsize") o.fsize = atol(value("--fsize").c_str());
        else if (a == "--stop") {
            std::string v = value("--stop");
            if (sscanf(v.c_str(), "%ld:%lf", &o.stop_after, &o.stop_for) != 2)
                die("bad --stop " + v);
        } else if (a == "--storm") {
            std::string v = value("--storm");
            if (sscanf(v.c_str(), "%ld:%ld", &o.storm_after, &o.storm_count) != 2 || o.storm_after < 1)
                die("bad --storm " + v);
        } else if (a == "--signal") {
            std::string v = value("--signal");
            size_t c1 = v.find(':'), c2 = v.find(':', c1 == std::string::npos ? c1 : c1 + 1);
            if (c2 == std::string::npos)
                die("bad --signal " + v);
            Signals s;
            s.sigs = signals_named(v.substr(0, c1));
            s.who = v.substr(c1 + 1, c2 - c1 - 1);
            if (s.who != "parent" && s.who != "group" && s.who != "timeout")
                die("bad --signal " + v);
            s.when = v.substr(c2 + 1);
            o.signals.push_back(s);
        } else
            die("unknown option " + a);
    }
    if (o.shim.empty() || o.log.empty() || o.program.empty())
        die("usage: shoprun --shim SHIM --log FILE [options] -- PROGRAM");
    if (o.out.compare(0, 6, "small:") == 0) {
        o.small = atol(o.out.c_str() + 6);
        o.out = "small";
    } else if (o.out.compare(0, 9, "nonblock:") == 0) {
        o.read_from = atol(o.out.c_str() + 9);
        o.out = "nonblock";
    }
    if (o.out != "file" && o.out != "pipe" && o.out != "closed" && o.out != "full" && o.out != "none" &&
        !(o.out == "small" && o.small > 0) && !(o.out == "nonblock" && o.read_from > 0))
        die("--out is file, pipe, closed, full, none, small:BYTES or nonblock:K");
    bool acts = o.kill_queued || o.kill_seated || o.kill_barber || !o.signals.empty() || o.tee ||
                o.close_after || o.stop_after || o.storm_after;
    if (acts && o.out != "pipe")
        die("kills, signals, stops, --close-after and --tee need --out pipe");
    return o;
}

bool set_exists(int id)
{
    semid_ds ds;
    return semctl(id, 0, IPC_STAT, &ds) != -1;
}

// The client a line of the program names, if it is that client's line of
// this text; 0 otherwise.
int client_of(const std::string &line, const char *text)
{
    int n = 0;
    size_t i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        n = n * 10 + (line[i++] - '0');
    if (i == 0 || line.compare(i, 2, ": ") != 0 || line.compare(i + 2, strlen(text), text) != 0)
        return 0;
    return n;
}

std::string status_name(int st)
{
    return WIFEXITED(st) ? "exit_" + std::to_string(WEXITSTATUS(st))
                         : "signal_" + std::to_string(WTERMSIG(st));
}

struct Run;

// A stream of lines read from a descriptor: a pipe from the program, read a
// chunk at a time, each whole line to its handler.
struct Stream {
    int fd = -1;
    std::string buf;
    void (*on_line)(Run &, const std::string &) = nullptr;
};

// One run of the shop, as far as shoprun follows it.
struct Run {
    Options o;
    bool own_namespace = false;
    std::string small_dir;  // --out small's filesystem
    bool reading = true;    // the pipe of --out nonblock, from its cue on
    int log_fd = -1;
    Stream out, info;
    pid_t parent = 0;
    double start = 0;

    std::map<long, pid_t> pid_of; // ordinal -> pid
    std::map<long, int> set_ids;  // creation number -> set id
    std::string set_modes;

    long lines = 0, barber_lines = 0;
    int queued_victim = 0, killed_client = 0;
    bool killed_barber = false;
    double signal_at = 0, closed_at = 0, stopped_at = 0, continued_at = 0;

    // The storm: stops given, stops the kernel showed in time, and the
    // clock of its next step.
    long storm_stops = 0, storm_confirmed = 0, storm_unconfirmed = 0;
    bool stop_confirmed = false; // the single --stop, seen in the kernel
    enum { STORM_OFF, STORM_RUNNING, STORM_STOPPING, STORM_HELD, STORM_BARBER } storm = STORM_OFF;
    double storm_next = 0, storm_stopped_at = 0;
    unsigned storm_seed = 0;
    std::minstd_rand storm_random;

    // When the parent's status was seen: the other processes of the run
    // that still existed, and the lines read by then; children the
    // program let stay ended and unreaped across one of its forks.
    int alive_at_parent_end = -1;
    long lines_at_parent_end = -1;
    off_t log_at_parent_end = -1;
    int stale_zombies = 0;
    double final_wait_at = 0; // when the parent began its final wait

    std::map<std::string, int> statuses; // of the children
    std::map<pid_t, std::string> status_of; // each child's, for the traces
    int children = 0, reaped_by_program = 0;
    std::string parent_status = "none";
    bool parent_done = false, timed_out = false;
    double parent_end = 0, last_reap = 0, cpu = 0;
    long max_rss = 0;
    int leftover_sets = 0, leftover_procs = 0;
};

// In the program's process, before it starts.
[[noreturn]] void exec_program(Run &r, int out_write, int info_write)
{
    const Options &o = r.o;
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (o.out == "full") {
        int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        close(full);
    } else if (o.out != "none") {
        dup2(o.out == "file" || o.out == "small" ? r.log_fd : out_write, 1);
    }
    if (o.out == "nonblock")
        fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
    if (!o.err.empty()) {
        int err = open(o.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0 || dup2(err, 2) < 0)
            _exit(126);
        close(err);
    }
    if (o.out == "none")
        close(1);
    int info_fd = fcntl(info_write, F_DUPFD, 3); // without O_CLOEXEC, for the shim
    setenv("SHIM_WARP", std::to_string(o.warp).c_str(), 1);
    setenv("SHIM_INFO_FD", std::to_string(info_fd).c_str(), 1);
    const char *shim_vars[][2] = {
        {"SHIM_FAIL", o.fail.c_str()}, {"SHIM_DELAY", o.delay.c_str()},
        {"SHIM_TRACE_DIR", o.trace.c_str()}};
    for (auto &v : shim_vars)
        if (*v[1])
            setenv(v[0], v[1], 1);
        else
            unsetenv(v[0]);
    // The program starts as from a terminal, whatever shoprun was started
    // with (a script's background job has SIGINT and SIGQUIT ignored): only
    // --ignore ignores a signal, and only --block blocks one.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        signal(s, SIG_DFL);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int s : o.block)
        sigaddset(&blocked, s);
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (int s : o.ignore)
        signal(s, SIG_IGN);
    // A killed SIGQUIT run would leave a core file behind.
    rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    if (o.nproc) {
        rlimit n = {(rlim_t)o.nproc, (rlim_t)o.nproc};
        setrlimit(RLIMIT_NPROC, &n);
    }
    if (o.fsize) {
        // The soft limit alone, as `ulimit -S -f` sets it: the shim lifts
        // it around its own traces.
        rlimit f = {(rlim_t)o.fsize, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &f);
    }
    if (o.user >= 0 && (setgroups(0, nullptr) != 0 || setgid((gid_t)o.user) != 0 ||
                        setuid((uid_t)o.user) != 0))
        _exit(126);
    std::vector<std::string> args;
    if (o.strace) {
        // The shim goes to the traced program only: strace's own forks
        // would count as the program's.
        args = {"strace", "-f", "-qq", "-o", "/dev/null", "-E", "LD_PRELOAD=" + o.shim, "--"};
        unsetenv("LD_PRELOAD");
    } else if (!o.timeout.empty()) {
        // Likewise timeout's own fork is not the program's.
        args = {"timeout", "--preserve-status", o.timeout, "env"};
        if (o.shim != "-")
            args.push_back("LD_PRELOAD=" + o.shim);
        unsetenv("LD_PRELOAD");
    } else if (o.shim == "-")
        unsetenv("LD_PRELOAD");
    else
        setenv("LD_PRELOAD", o.shim.c_str(), 1);
    args.insert(args.end(), o.program.begin(), o.program.end());
    std::vector<char *> argv(args.size() + 1, nullptr);
    std::transform(args.begin(), args.end(), argv.begin(), [](std::string &a) { return &a[0]; });
    execvp(argv[0], argv.data());
    _exit(127);
}

void on_out_line(Run &r, const std::string &line);
void on_info_line(Run &r, const std::string &line);

// A filesystem of --out small's size, in shoprun's own mount namespace,
// for the log to fill up.
std::string small_log(Run &r)
{
    if (!r.own_namespace)
        die("--out small needs root (a mount namespace of its own)");
    char dir[] = "/tmp/shoprun-small-XXXXXX";
    if (!mkdtemp(dir))
        die("mkdtemp");
    r.small_dir = dir;
    std::string size = "size=" + std::to_string(r.o.small);
    if (mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
        die(std::string("cannot mount a small filesystem: ") + strerror(errno));
    return r.small_dir + "/log";
}

void start(Run &r)
{
    r.log_fd = open(r.o.out == "small" ? small_log(r).c_str() : r.o.log.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (r.log_fd < 0)
        die("cannot open " + r.o.log);
    // What the trace check must know of the run: the fault it injects, and
    // the forks a process limit may refuse.
    if (!r.o.trace.empty()) {
        FILE *f = fopen((r.o.trace + "/run").c_str(), "w");
        if (!f)
            die("cannot write to " + r.o.trace);
        if (!r.o.fail.empty())
            fprintf(f, "fail %s\n", r.o.fail.c_str());
        if (r.o.nproc)
            fprintf(f, "allow fork\n");
        if (r.o.out == "none")
            fprintf(f, "allow nothing\n");
        fclose(f);
    }
    // The program's processes write their traces as the user they run as.
    if (!r.o.trace.empty() && r.o.user >= 0 &&
        chown(r.o.trace.c_str(), (uid_t)r.o.user, (gid_t)r.o.user) != 0)
        die("cannot hand " + r.o.trace + " to the user");
    int info[2], out[2] = {-1, -1};
    bool piped = r.o.out == "pipe" || r.o.out == "closed" || r.o.out == "nonblock";
    if (pipe2(info, O_CLOEXEC) != 0 || (piped && pipe2(out, O_CLOEXEC) != 0))
        die("pipe");
    if (r.o.out == "closed") {
        close(out[0]);
        out[0] = -1;
    }
    r.start = now();
    r.parent = fork();
    if (r.parent < 0)
        die("fork");
    if (r.parent == 0)
        exec_program(r, out[1], info[1]);
    setpgid(r.parent, r.parent);
    close(info[1]);
    if (out[1] >= 0)
        close(out[1]);
    r.info.fd = info[0];
    r.info.on_line = on_info_line;
    r.out.fd = out[0];
    r.out.on_line = on_out_line;
}

void kill_all(const Run &r)
{
    kill(-r.parent, SIGKILL);
    for (const auto &p : r.pid_of)
        kill(p.second, SIGKILL);
}

// Each signal of the cue, right after the other; as GNU timeout does, the
// parent first, then its group, then SIGCONT to both.
void send_signals(Run &r, Signals &s)
{
    for (int sig : s.sigs) {
        if (s.who != "group")
            kill(r.parent, sig);
        if (s.who != "parent")
            kill(-r.parent, sig);
        if (s.who == "timeout") {
            kill(r.parent, SIGCONT);
            kill(-r.parent, SIGCONT);
        }
    }
    s.sent = true;
    r.signal_at = now(); // the last cue's: the run ends from there
}

// The cues of the signals that this moment gives.
void cue_signals(Run &r, bool (*due)(const std::string &when, long a, const std::string &what),
                 long a, const std::string &what)
{
    for (Signals &s : r.o.signals)
        if (!s.sent && due(s.when, a, what))
            send_signals(r, s);
}

bool all_signals_sent(const Run &r)
{
    return std::all_of(r.o.signals.begin(), r.o.signals.end(), [](const Signals &s) { return s.sent; });
}

bool kill_client(Run &r, int client)
{
    auto p = r.pid_of.find(client_ordinal(client));
    if (p == r.pid_of.end())
        return false;
    kill(p->second, r.o.kill_signal);
    r.killed_client = client;
    return true;
}

// A line of the program: into the log (and through, with --tee), then what
// it cues.
void on_out_line(Run &r, const std::string &line)
{
    const Options &o = r.o;
    std::string whole = line + '\n';
    if (write(r.log_fd, whole.data(), whole.size()) != (ssize_t)whole.size())
        die("cannot write the log");
    if (r.o.tee && write(1, whole.data(), whole.size()) != (ssize_t)whole.size())
        r.o.tee = false; // the reader went away; the run goes on
    if (o.close_after && r.lines + 1 >= o.close_after) {
        // As `head` does: the reader goes once it has its lines.
        close(r.out.fd);
        r.out.fd = -1;
        r.closed_at = now();
    }
    r.lines++;
    if (line == TEXT_BARBER) {
        r.barber_lines++;
        if (o.kill_barber && r.barber_lines == o.kill_barber && r.pid_of.count(1)) {
            kill(r.pid_of[1], SIGKILL);
            r.killed_barber = true;
        }
    }
    int c;
    if (o.kill_queued && !r.queued_victim && !r.killed_client &&
        (c = client_of(line, TEXT_CAME_IN)) >= o.kill_queued)
        r.queued_victim = c;
    if (o.kill_seated && !r.killed_client && (c = client_of(line, TEXT_IN_CHAIR)) >= o.kill_seated)
        kill_client(r, c);
    cue_signals(r, [](const std::string &when, long lines, const std::string &) {
        return isdigit((unsigned char)when[0]) && lines >= atol(when.c_str());
    }, r.lines, "");
    if (o.stop_after && !r.stopped_at && r.lines >= o.stop_after) {
        kill(-r.parent, SIGTSTP);
        r.stopped_at = now();
    }
    if (o.storm_after && r.storm == Run::STORM_OFF && r.lines >= o.storm_after) {
        r.storm = Run::STORM_RUNNING;
        r.storm_next = now();
    }
}

// A line of the shim's reports (fork, set, sleep, reap ...): the facts the
// report gives and the cues they are.
void on_info_line(Run &r, const std::string &line)
{
    char what[16];
    long a, b;
    if (sscanf(line.c_str(), "%15s %ld %ld", what, &a, &b) != 3)
        return;
    std::string w = what;
    if (w == "fork") {
        r.pid_of[a] = (pid_t)b;
    } else if (w == "semget") {
        r.set_ids[a] = (int)b;
        semid_ds ds;
        if (semctl((int)b, 0, IPC_STAT, &ds) != -1) {
            char m[8];
            snprintf(m, sizeof m, "%s%03o", r.set_modes.empty() ? "" : ",",
                     (unsigned)(ds.sem_perm.mode & 0777));
            r.set_modes += m;
        }
    } else if (w == "zombie") {
        r.stale_zombies++;
    } else if (w == "reap") {
        r.children++;
        r.reaped_by_program++;
        r.statuses[status_name((int)b)]++;
        r.status_of[(pid_t)a] = status_name((int)b);
    }
    if (w == "zero" && !r.final_wait_at)
        r.final_wait_at = now();
    if (w == "sleep" && a >= r.o.read_from)
        r.reading = true;
    cue_signals(r, [](const std::string &when, long k, const std::string &what) {
        return (what == "sleep" && when == "pause:" + std::to_string(k)) ||
               (what == "zero" && when == "final") || (what == "delay" && when == "delay");
    }, a, w);
}

// Data or an end waiting on the descriptor: a read would not block, as the
// barber may still hold the pipe open.
bool readable_now(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// Reads what is there, each whole line to its handler; false once the
// stream has ended.
bool read_lines(Run &r, Stream &s)
{
    char chunk[65536];
    ssize_t n = read(s.fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0) {
        close(s.fd);
        s.fd = -1;
        return false;
    }
    s.buf.append(chunk, (size_t)n);
    size_t nl;
    while (s.fd >= 0 && (nl = s.buf.find('\n')) != std::string::npos) {
        std::string line = s.buf.substr(0, nl);
        s.buf.erase(0, nl + 1);
        s.on_line(r, line);
    }
    return s.fd >= 0;
}

void pump(Run &r)
{
    pollfd fds[2];
    Stream *streams[2];
    int nfds = 0;
    for (Stream *s : {&r.info, &r.out})
        if (s->fd >= 0 && (s != &r.out || r.reading)) {
            streams[nfds] = s;
            fds[nfds++] = {s->fd, POLLIN, 0};
        }
    if (nfds == 0) {
        timespec pause = {0, 2000000};
        nanosleep(&pause, nullptr);
        return;
    }
    poll(fds, (nfds_t)nfds, 2);
    for (int i = 0; i < nfds; i++)
        if (fds[i].revents)
            read_lines(r, *streams[i]);
}

// A process's state letter (R, S, T, Z ...), or 0 once it is gone.
char state_of(pid_t pid)
{
    char path[64], buf[512];
    snprintf(path, sizeof path, "/proc/%ld/stat", (long)pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return 0;
    buf[n] = 0;
    const char *paren = strrchr(buf, ')');
    return paren && paren[1] == ' ' ? paren[2] : 0;
}

// The processes of the run that exist now, ended and unreaped ones too,
// with their states. In its own namespace the run is everything in /proc
// but shoprun; elsewhere, what the shim reported and nobody has reaped.
std::map<pid_t, char> processes(const Run &r)
{
    std::map<pid_t, char> ps;
    auto add = [&](pid_t pid) {
        char st = state_of(pid);
        if (st)
            ps[pid] = st;
    };
    if (r.own_namespace) {
        std::error_code err;
        for (const auto &e : std::filesystem::directory_iterator("/proc", err)) {
            std::string name = e.path().filename().string();
            if (isdigit((unsigned char)name[0]) && atol(name.c_str()) != getpid())
                add((pid_t)atol(name.c_str()));
        }
        if (err)
            die("cannot list /proc: " + err.message());
        return ps;
    }
    if (!r.parent_done)
        add(r.parent);
    for (const auto &p : r.pid_of)
        if (!r.status_of.count(p.second))
            add(p.second);
    return ps;
}

int sweep_sets(Run &r)
{
    std::set<int> ids = sets_in_namespace();
    if (!r.own_namespace)
        ids.clear();
    for (auto &s : r.set_ids)
        if (set_exists(s.second))
            ids.insert(s.second);
    for (int id : ids)
        semctl(id, 0, IPC_RMID);
    return (int)ids.size();
}

// Collects what has ended; true once nothing of the run is left to reap.
bool reap(Run &r)
{
    int st;
    rusage ru;
    pid_t pid;
    while ((pid = wait4(-1, &st, WNOHANG, &ru)) != 0) {
        if (pid < 0)
            return errno == ECHILD && r.parent_done;
        r.last_reap = now();
        // The parent's usage holds that of the children it reaped.
        r.cpu += (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 +
                 (double)ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
        if (ru.ru_maxrss > r.max_rss)
            r.max_rss = ru.ru_maxrss;
        if (pid == r.parent) {
            r.parent_status = status_name(st);
            r.parent_done = true;
            r.parent_end = r.last_reap;
            // The program may have reported children just before its end.
            while (r.info.fd >= 0 && readable_now(r.info.fd) && read_lines(r, r.info))
                ;
            // The run is over for whoever waits for the program: what of it
            // still exists, and every line it had written by now. A line
            // read after this came later.
            r.alive_at_parent_end = (int)processes(r).size();
            while (r.out.fd >= 0 && readable_now(r.out.fd) && read_lines(r, r.out))
                ;
            r.lines_at_parent_end = r.lines;
            struct stat logst;
            if ((r.o.out == "file" || r.o.out == "small") && fstat(r.log_fd, &logst) == 0)
                r.log_at_parent_end = logst.st_size;
            // Whatever set exists once the parent has ended, it left.
            r.leftover_sets = sweep_sets(r);
        } else {
            r.children++;
            r.statuses[status_name(st)]++;
            r.status_of[pid] = status_name(st);
        }
    }
    return false;
}

// Milliseconds from LOW to HIGH, from the storm's own seed.
double storm_ms(Run &r, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(r.storm_random) / 1000.0;
}

// A stop counts once the kernel shows every process of the run stopped or
// ended: a stop it dropped (SIGTSTP to an orphaned group) tests nothing.
bool all_stopped(const Run &r)
{
    std::map<pid_t, char> ps = processes(r);
    return std::all_of(ps.begin(), ps.end(), [](const std::pair<const pid_t, char> &p) {
        return p.second == 'T' || p.second == 'Z' || p.second == 'X';
    });
}

// The storm's next step, when it is due.
void storm(Run &r, double t)
{
    switch (r.storm) {
    case Run::STORM_RUNNING:
        if (r.storm_stops == r.o.storm_count || r.parent_done) {
            r.storm = Run::STORM_OFF;
            r.o.storm_after = 0;
        } else if (t >= r.storm_next) {
            kill(-r.parent, SIGTSTP);
            r.storm_stops++;
            r.storm_stopped_at = t;
            r.storm = Run::STORM_STOPPING;
        }
        break;
    case Run::STORM_STOPPING:
        if (all_stopped(r)) {
            r.storm_confirmed++;
            r.storm_next = t + storm_ms(r, 35, 80);
            r.storm = Run::STORM_HELD;
        } else if (t - r.storm_stopped_at > 2) {
            r.storm_unconfirmed++;
            r.storm_next = t;
            r.storm = Run::STORM_HELD;
        }
        break;
    case Run::STORM_HELD:
        if (t >= r.storm_next) {
            pid_t barber = r.pid_of.count(1) ? r.pid_of[1] : 0;
            for (const auto &p : processes(r))
                if (p.first != barber)
                    kill(p.first, SIGCONT);
            r.storm_next = t + storm_ms(r, 1, 10);
            r.storm = Run::STORM_BARBER;
        }
        break;
    case Run::STORM_BARBER:
        if (t >= r.storm_next) {
            kill(-r.parent, SIGCONT);
            r.storm_next = t + storm_ms(r, 5, 60);
            r.storm = Run::STORM_RUNNING;
        }
        break;
    default:
        break;
    }
}

// What is due by the clock or by the kernel's state rather than by a line.
void trigger(Run &r)
{
    double t = now();
    // The victim holds a queue position when the kernel says so: the member
    // is taken and the victim was the last to operate on it.
    if (r.queued_victim && !r.killed_client && r.set_ids.count(1)) {
        auto p = r.pid_of.find(client_ordinal(r.queued_victim));
        for (int m = 0; p != r.pid_of.end() && m <= 3; m++)
            if (semctl(r.set_ids[1], m, GETVAL) == 0 &&
                semctl(r.set_ids[1], m, GETPID) == p->second) {
                kill_client(r, r.queued_victim);
                break;
            }
    }
    storm(r, t);
    if (r.stopped_at && !r.continued_at && !r.stop_confirmed)
        r.stop_confirmed = all_stopped(r);
    if (r.stopped_at && !r.continued_at && t - r.stopped_at >= r.o.stop_for) {
        kill(-r.parent, SIGCONT);
        r.continued_at = t;
    }
    if (!r.timed_out && t - r.start > r.o.deadline) {
        r.timed_out = true;
        // The validator takes the kill for what it is: the run stuck, not
        // its processes' deaths.
        if (!r.o.trace.empty())
            if (FILE *f = fopen((r.o.trace + "/run").c_str(), "a")) {
                fprintf(f, "killed deadline\n");
                fclose(f);
            }
        kill_all(r);
    }
    // Past the parent's end a process of the run has a few moments to
    // finish (a client in the chair sleeps its haircut out); past that it
    // is left behind.
    if (r.parent_done && !r.leftover_procs && t - r.parent_end > 5 + 10 / r.o.warp) {
        int alive = 0;
        for (const auto &p : r.pid_of)
            alive += kill(p.second, 0) == 0;
        // Something unreaped that the shim never reported still counts.
        r.leftover_procs = alive ? alive : 1;
        kill_all(r);
    }
}

void report(Run &r)
{
    if (!r.o.trace.empty()) {
        FILE *f = fopen((r.o.trace + "/statuses").c_str(), "w");
        if (!f)
            die("cannot write the statuses to " + r.o.trace);
        // Under timeout --preserve-status, 128 + N is the program's death by N.
        std::string ps = r.parent_status;
        int code = ps.compare(0, 5, "exit_") == 0 ? atoi(ps.c_str() + 5) : 0;
        if (!r.o.timeout.empty() && code > 128)
            ps = "signal_" + std::to_string(code - 128);
        fprintf(f, "parent %s\n", ps.c_str());
        for (auto &p : r.status_of)
            fprintf(f, "%ld %s\n", (long)p.first, p.second.c_str());
        fclose(f);
    }
    if (!r.o.report.empty() && !freopen(r.o.report.c_str(), "w", stdout))
        die("cannot write " + r.o.report);
    printf("namespace=%s\n", r.own_namespace ? "own" : "shared");
    printf("parent=%s\n", r.parent_status.c_str());
    printf("children=%d\n", r.children);
    for (auto &s : r.statuses)
        printf("children_%s=%d\n", s.first.c_str(), s.second);
    printf("reaped_by_program=%d\n", r.reaped_by_program);
    printf("lines=%ld\n", r.lines);
    printf("barber_lines=%ld\n", r.barber_lines);
    printf("set_modes=%s\n", r.set_modes.c_str());
    printf("leftover_sets=%d\n", r.leftover_sets);
    printf("leftover_procs=%d\n", r.leftover_procs);
    printf("timed_out=%d\n", r.timed_out ? 1 : 0);
    printf("killed_client=%d\n", r.killed_client);
    printf("killed_barber=%d\n", r.killed_barber ? 1 : 0);
    printf("signal_sent=%d\n", !r.o.signals.empty() && all_signals_sent(r) ? 1 : 0);
    printf("alive_at_parent_end=%d\n", r.alive_at_parent_end);
    long late = r.lines - r.lines_at_parent_end;
    if (r.log_at_parent_end >= 0) {
        // The program wrote the log itself: the lines it grew by.
        late = 0;
        FILE *f = fopen(r.o.log.c_str(), "r");
        if (f && fseeko(f, r.log_at_parent_end, SEEK_SET) == 0)
            for (int c; (c = getc(f)) != EOF;)
                late += c == '\n';
        if (f)
            fclose(f);
    }
    printf("late_lines=%ld\n", late);
    printf("stale_zombies=%d\n", r.stale_zombies);
    if (r.o.storm_count) {
        printf("storm_stops=%ld\n", r.storm_stops);
        printf("storm_confirmed=%ld\n", r.storm_confirmed);
        printf("storm_unconfirmed=%ld\n", r.storm_unconfirmed);
        printf("storm_seed=%u\n", r.storm_seed);
    }
    // Each cue asked for and never given: a row that never reached its
    // moment checks nothing.
    std::string missed;
    const struct { bool asked, given; const char *name; } cues[] = {
        {!r.o.signals.empty(), all_signals_sent(r), "signal"},
        {r.o.stop_after != 0, r.stopped_at != 0, "stop"},
        {r.o.storm_count != 0, r.storm_stops == r.o.storm_count, "storm"},
        {r.o.close_after != 0, r.closed_at != 0, "close"},
        {r.o.kill_queued || r.o.kill_seated, r.killed_client != 0, "kill-client"},
        {r.o.kill_barber != 0, r.killed_barber, "kill-barber"},
    };
    for (auto &c : cues)
        if (c.asked && !c.given)
            missed += (missed.empty() ? "" : ",") + std::string(c.name);
    printf("missed=%s\n", missed.c_str());
    if (r.signal_at)
        printf("end_after_signal=%.3f\n", r.last_reap - r.signal_at);
    if (r.closed_at)
        printf("end_after_close=%.3f\n", r.last_reap - r.closed_at);
    if (r.stopped_at) {
        printf("stopped=%.3f\n", (r.continued_at ? r.continued_at : r.last_reap) - r.stopped_at);
        printf("stop_confirmed=%d\n", r.stop_confirmed ? 1 : 0);
    }
    if (r.final_wait_at)
        printf("pacing=%.3f\n", r.final_wait_at - r.start);
    printf("wall=%.3f\n", r.parent_end - r.start);
    printf("wall_all=%.3f\n", r.last_reap - r.start);
    printf("cpu=%.3f\n", r.cpu);
    printf("max_rss_kb=%ld\n", r.max_rss);
    fflush(stdout);
}

int run_shop(Run &r)
{
    signal(SIGPIPE, SIG_IGN);
    r.storm_seed = (unsigned)time(nullptr) ^ (unsigned)getpid() << 16;
    r.storm_random.seed(r.storm_seed);
    r.reading = r.o.out != "nonblock";
    start(r);
    while (!reap(r)) {
        pump(r);
        trigger(r);
    }
    sweep_sets(r);
    if (!r.small_dir.empty()) {
        // What reached the small filesystem is the log.
        std::filesystem::copy_file(r.small_dir + "/log", r.o.log,
                                   std::filesystem::copy_options::overwrite_existing);
        umount(r.small_dir.c_str());
        rmdir(r.small_dir.c_str());
    }
    report(r);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Run r;
    r.o = parse(argc, argv);

    if (unshare(CLONE_NEWIPC | CLONE_NEWPID) == 0) {
        r.own_namespace = true;
        pid_t inner = fork();
        if (inner < 0)
            die("fork");
        if (inner == 0) {
            // The namespace's first process: when it goes, the kernel kills
            // the rest of the run; it goes when this shoprun does.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                die(std::string("cannot mount a /proc of the run's namespace: ") + strerror(errno));
            exit(run_shop(r));
        }
        int st;
        while (waitpid(inner, &st, 0) < 0 && errno == EINTR)
            ;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        die("cannot become a child subreaper");
    return run_shop(r);
}
