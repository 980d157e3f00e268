// shoprun: runs one shop the way the tests need it and reports what happened.
//
//   shoprun --shim SHIM --log FILE [options] -- PROGRAM
//
// It gives the run its own IPC namespace where it can (so a leaked set is
// seen, and dies with the namespace), makes itself a child subreaper so that
// it reaps every process of the run and sees each exit status, and kills
// whatever is still alive past a deadline. The report is key=value lines on
// standard output.
//
// SHIM - runs the program without the shim (a program that compresses its
// own time; the kill and fault options then find no processes to act on).
//
// Options:
//   --warp F          time compression through the shim (default 100)
//   --fail CALL:O:K   passed to the shim as SHIM_FAIL
//   --out file|pipe   the program's standard output: the log file itself, or
//                     a pipe that shoprun copies into the log (default file)
//   --deadline S      wall seconds before the whole run is killed (default 180)
//   --kill-queued N   SIGKILL the first client >= N that comes in, once the
//                     kernel shows it holding one of queue positions 0 to 3
//   --kill-seated N   SIGKILL the first client >= N that reaches the chair
//   --kill-barber N   SIGKILL the barber after its N-th line
//   --signal SIG:WHO:N  after N lines, send SIG (TERM, INT, HUP) to the
//                     parent (WHO=parent) or the process group (WHO=group)
//   --tee             also copy the program's output to standard output, as
//                     it comes (needs --out pipe)
//   --report FILE     the report there instead of on standard output
// The kill and signal options need --out pipe.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

[[noreturn]] void die(const std::string &what)
{
    fprintf(stderr, "shoprun: %s\n", what.c_str());
    exit(2);
}

struct Options {
    std::string shim, log, fail, out = "file", report;
    bool tee = false;
    double warp = 100, deadline = 180;
    int kill_queued = 0, kill_seated = 0, kill_barber = 0;
    int signal = 0, signal_after = 0;
    bool signal_group = false;
    std::vector<char *> program;
};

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
        else if (a == "--out") o.out = value("--out");
        else if (a == "--report") o.report = value("--report");
        else if (a == "--tee") o.tee = true;
        else if (a == "--warp") o.warp = atof(value("--warp").c_str());
        else if (a == "--deadline") o.deadline = atof(value("--deadline").c_str());
        else if (a == "--kill-queued") o.kill_queued = atoi(value("--kill-queued").c_str());
        else if (a == "--kill-seated") o.kill_seated = atoi(value("--kill-seated").c_str());
        else if (a == "--kill-barber") o.kill_barber = atoi(value("--kill-barber").c_str());
        else if (a == "--signal") {
            std::string v = value("--signal");
            char sig[8] = {0}, who[8] = {0};
            if (sscanf(v.c_str(), "%7[A-Z]:%7[a-z]:%d", sig, who, &o.signal_after) != 3)
                die("bad --signal " + v);
            std::string s = sig, w = who;
            o.signal = s == "TERM" ? SIGTERM : s == "INT" ? SIGINT : s == "HUP" ? SIGHUP : 0;
            if (!o.signal || (w != "parent" && w != "group"))
                die("bad --signal " + v);
            o.signal_group = w == "group";
        } else
            die("unknown option " + a);
    }
    if (o.shim.empty() || o.log.empty() || o.program.empty())
        die("usage: shoprun --shim SHIM --log FILE [options] -- PROGRAM");
    if (o.out != "file" && o.out != "pipe")
        die("--out is file or pipe");
    bool acts = o.kill_queued || o.kill_seated || o.kill_barber || o.signal || o.tee;
    if (acts && o.out != "pipe")
        die("kills and signals need --out pipe");
    o.program.push_back(nullptr);
    return o;
}

// Ids of the sets that exist now in this IPC namespace.
std::set<int> sets_in_namespace()
{
    std::set<int> ids;
    FILE *f = fopen("/proc/sysvipc/sem", "r");
    if (!f)
        return ids;
    char line[512];
    if (fgets(line, sizeof line, f))
        while (fgets(line, sizeof line, f)) {
            int key, id;
            if (sscanf(line, "%d %d", &key, &id) == 2)
                ids.insert(id);
        }
    fclose(f);
    return ids;
}

bool set_exists(int id)
{
    semid_ds ds;
    return semctl(id, 0, IPC_STAT, &ds) != -1;
}

// A whole line of the program's output, as far as the triggers care.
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

} // namespace

int main(int argc, char **argv)
{
    Options o = parse(argc, argv);

    bool own_namespace = unshare(CLONE_NEWIPC) == 0;
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        die("cannot become a child subreaper");
    signal(SIGPIPE, SIG_IGN);

    int log_fd = open(o.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0)
        die("cannot open " + o.log);
    int info[2], out[2] = {-1, -1};
    if (pipe2(info, O_CLOEXEC) != 0 || (o.out == "pipe" && pipe2(out, O_CLOEXEC) != 0))
        die("pipe");

    double start = now();
    pid_t parent = fork();
    if (parent < 0)
        die("fork");
    if (parent == 0) {
        setpgid(0, 0);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(o.out == "pipe" ? out[1] : log_fd, 1);
        int info_fd = dup(info[1]); // without O_CLOEXEC, for the shim
        if (o.shim == "-")
            unsetenv("LD_PRELOAD");
        else
            setenv("LD_PRELOAD", o.shim.c_str(), 1);
        setenv("SHIM_WARP", std::to_string(o.warp).c_str(), 1);
        setenv("SHIM_INFO_FD", std::to_string(info_fd).c_str(), 1);
        if (!o.fail.empty())
            setenv("SHIM_FAIL", o.fail.c_str(), 1);
        else
            unsetenv("SHIM_FAIL");
        execv(o.program[0], o.program.data());
        _exit(127);
    }
    setpgid(parent, parent);
    close(info[1]);
    if (out[1] >= 0)
        close(out[1]);

    std::map<long, pid_t> pid_of;  // ordinal -> pid
    std::map<long, int> set_ids;   // creation number -> set id
    std::map<std::string, int> statuses;
    std::string out_buf, info_buf;
    std::string parent_status = "none";
    long lines = 0, barber_lines = 0;
    double cpu = 0, parent_end = 0, signal_at = 0, last_reap = 0;
    long max_rss = 0;
    int children = 0, leftover_sets = 0, leftover_procs = 0;
    bool timed_out = false, out_open = out[0] >= 0, info_open = true, parent_done = false;
    int queued_victim = 0, killed_client = 0;
    bool killed_barber = false, signal_sent = false;
    std::string set_modes;

    auto kill_all = [&]() {
        kill(-parent, SIGKILL);
        for (const auto &p : pid_of)
            kill(p.second, SIGKILL);
    };
    auto sweep_sets = [&]() {
        std::set<int> ids = sets_in_namespace();
        if (!own_namespace)
            ids.clear();
        for (auto &s : set_ids)
            if (set_exists(s.second))
                ids.insert(s.second);
        for (int id : ids)
            semctl(id, 0, IPC_RMID);
        return (int)ids.size();
    };
    auto kill_client = [&](int client) {
        auto p = pid_of.find(client + 1);
        if (p == pid_of.end())
            return false;
        kill(p->second, SIGKILL);
        killed_client = client;
        return true;
    };
    auto on_line = [&](const std::string &line) {
        lines++;
        if (line.rfind("Fryzjer: ", 0) == 0) {
            barber_lines++;
            if (o.kill_barber && barber_lines == o.kill_barber && pid_of.count(1)) {
                kill(pid_of[1], SIGKILL);
                killed_barber = true;
            }
        }
        int c;
        if (o.kill_queued && !queued_victim && !killed_client &&
            (c = client_of(line, "Wszedlem")) >= o.kill_queued)
            queued_victim = c;
        if (o.kill_seated && !killed_client && (c = client_of(line, "Doszedlem")) >= o.kill_seated)
            kill_client(c);
        if (o.signal && !signal_sent && lines >= o.signal_after) {
            kill(o.signal_group ? -parent : parent, o.signal);
            signal_sent = true;
            signal_at = now();
        }
    };
    // The victim holds a queue position when the kernel says so: the member
    // is taken and the victim was the last to operate on it.
    auto check_queued_victim = [&]() {
        if (!queued_victim || killed_client || !set_ids.count(1))
            return;
        auto p = pid_of.find(queued_victim + 1);
        if (p == pid_of.end())
            return;
        for (int m = 0; m <= 3; m++)
            if (semctl(set_ids[1], m, GETVAL) == 0 && semctl(set_ids[1], m, GETPID) == p->second) {
                kill_client(queued_victim);
                return;
            }
    };
    auto drain = [&](int fd, std::string &buf, bool &open_flag, bool is_out) {
        char chunk[65536];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                open_flag = false;
                close(fd);
            }
            return;
        }
        if (is_out && write(log_fd, chunk, (size_t)n) != n)
            die("cannot write the log");
        if (is_out && o.tee && write(1, chunk, (size_t)n) != n)
            o.tee = false; // the reader went away; the run goes on
        buf.append(chunk, (size_t)n);
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (is_out) {
                on_line(line);
                continue;
            }
            char what[16];
            long a, b;
            if (sscanf(line.c_str(), "%15s %ld %ld", what, &a, &b) != 3)
                continue;
            if (strcmp(what, "fork") == 0)
                pid_of[a] = (pid_t)b;
            else if (strcmp(what, "semget") == 0) {
                set_ids[a] = (int)b;
                semid_ds ds;
                if (semctl((int)b, 0, IPC_STAT, &ds) != -1) {
                    char m[8];
                    snprintf(m, sizeof m, "%s%03o", set_modes.empty() ? "" : ",",
                             (unsigned)(ds.sem_perm.mode & 0777));
                    set_modes += m;
                }
            }
        }
    };

    for (;;) {
        pollfd fds[2];
        int nfds = 0;
        if (info_open)
            fds[nfds++] = {info[0], POLLIN, 0};
        if (out_open)
            fds[nfds++] = {out[0], POLLIN, 0};
        if (nfds)
            poll(fds, (nfds_t)nfds, 2);
        else
        {
            timespec pause = {0, 2000000};
            nanosleep(&pause, nullptr);
        }
        for (int i = 0; i < nfds; i++)
            if (fds[i].revents)
                drain(fds[i].fd, fds[i].fd == info[0] ? info_buf : out_buf,
                      fds[i].fd == info[0] ? info_open : out_open, fds[i].fd == out[0]);
        check_queued_victim();

        int st;
        rusage ru;
        pid_t pid;
        bool none_left = false;
        while ((pid = wait4(-1, &st, WNOHANG, &ru)) != 0) {
            if (pid < 0) {
                none_left = errno == ECHILD;
                break;
            }
            last_reap = now();
            cpu += (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 +
                   (double)ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
            if (ru.ru_maxrss > max_rss)
                max_rss = ru.ru_maxrss;
            std::string s = WIFEXITED(st) ? "exit_" + std::to_string(WEXITSTATUS(st))
                                          : "signal_" + std::to_string(WTERMSIG(st));
            if (pid == parent) {
                parent_status = s;
                parent_done = true;
                parent_end = last_reap;
                // Whatever set exists once the parent has ended, it left.
                leftover_sets = sweep_sets();
            } else {
                children++;
                statuses[s]++;
            }
        }
        if (none_left && parent_done)
            break;
        double t = now();
        if (!timed_out && t - start > o.deadline) {
            timed_out = true;
            kill_all();
        }
        // Past the parent's end a process of the run has a few moments to
        // finish (a client in the chair sleeps its haircut out); past that it
        // is left behind.
        if (parent_done && !leftover_procs && t - parent_end > 5 + 10 / o.warp) {
            std::set<pid_t> alive;
            for (auto &p : pid_of)
                if (kill(p.second, 0) == 0)
                    alive.insert(p.second);
            // Something unreaped that the shim never reported still counts.
            leftover_procs = alive.empty() ? 1 : (int)alive.size();
            kill_all();
        }
    }
    sweep_sets();

    if (!o.report.empty() && !freopen(o.report.c_str(), "w", stdout))
        die("cannot write " + o.report);
    printf("namespace=%s\n", own_namespace ? "own" : "shared");
    printf("parent=%s\n", parent_status.c_str());
    printf("children=%d\n", children);
    for (auto &s : statuses)
        printf("children_%s=%d\n", s.first.c_str(), s.second);
    printf("lines=%ld\n", lines);
    printf("barber_lines=%ld\n", barber_lines);
    printf("set_modes=%s\n", set_modes.c_str());
    printf("leftover_sets=%d\n", leftover_sets);
    printf("leftover_procs=%d\n", leftover_procs);
    printf("timed_out=%d\n", timed_out ? 1 : 0);
    printf("killed_client=%d\n", killed_client);
    printf("killed_barber=%d\n", killed_barber ? 1 : 0);
    printf("signal_sent=%d\n", signal_sent ? 1 : 0);
    if (signal_sent)
        printf("end_after_signal=%.3f\n", last_reap - signal_at);
    printf("wall=%.3f\n", parent_end - start);
    printf("wall_all=%.3f\n", last_reap - start);
    printf("cpu=%.3f\n", cpu);
    printf("max_rss_kb=%ld\n", max_rss);
    return 0;
}
