// LD_PRELOAD interposer for tests of the real binary. It changes nothing
// unless asked, through the environment:
//   SHIM_WARP=F        sleep(n) becomes a nanosleep of n/F seconds
//   SHIM_FAIL=SITE     the call at SITE fails (fault_site.h: e.g.
//                      semop:client8:queue/4/+1); a process's ordinal is
//                      the number of forks its parent had asked for, itself
//                      included (the first process 0, the barber 1); a line
//                      of the final wait (write:final:E) once in the run,
//                      which needs SHIM_TRACE_DIR for its token
//   SHIM_DELAY=CALL:K:MS  the K-th semget, fork or IPC_RMID (CALL semget,
//                      fork or rmid) of the first process waits MS ms first
//                      (after "delay K MS" on the info descriptor), so a
//                      harness can signal the program while it makes its
//                      sets, while it forks, or while it removes the sets
//   SHIM_INFO_FD=N     each child writes "fork O PID" there, each created set
//                      "semget K ID", each child the program reaps "reap PID
//                      STATUS", the first process "sleep K N" as it begins its
//                      K-th sleep(N) and "zero K" as it begins its K-th wait
//                      for zero, so a harness can find them and act on cue;
//                      and "zombie PID K" when a child of the first process
//                      that had already ended at its previous fork is still
//                      unreaped at its K-th (a run collects what ended as it
//                      goes)
//   SHIM_TRACE_DIR=D  every process writes its calls, in order, to D/O (O its
//                      ordinal): "process O PID PPID" first, then a line per
//                      call, "NS CALL ARGS = RESULT [ERRNO]" (NS a monotonic
//                      clock), a set named by the order the first process
//                      made it in (1 to 4), a print by its text
// It must not pull in the C++ runtime: it is loaded into every process of a
// run, and the run's memory is measured.
#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "../../fast/compressed_sleep.h"
#include "fault_site.h"
#include "fryzjer.hpp"
#include "trace_format.h"

namespace {

enum { FORK = SITE_FORK, SEMGET = SITE_SEMGET, SETVAL_ = SITE_SETVAL, RMID = SITE_RMID,
       SEMOP = SITE_SEMOP, WRITE = SITE_WRITE, NCALLS = SITE_CALLS };

// The shim's own writes, past its interposed write().
ssize_t raw_write(int fd, const void *buf, size_t len)
{
    return syscall(SYS_write, fd, buf, len);
}


bool configured;
double warp;            // 0: real sleeps
bool failing;           // SHIM_FAIL given
struct fault_site site; // where
long site_hits;         // calls of this process that matched the site
int info_fd = -1;
long ordinal;           // of this process
long counts[NCALLS];    // calls made by this process
int delay_call = -1;    // SHIM_DELAY: which call (FORK, SEMGET, RMID), the
long delay_k;           // how many-th, and for how long
long delay_ms;
// The first process's ended and unreaped children at its previous fork.
pid_t zombies[64];
int nzombies;
long sleeps, zero_waits; // of this process
const char *trace_dir;
int trace_fd = -1;      // of this process; a child opens its own
long trace_lines;       // written by this process
int set_ids[8];         // ids by the order they were made in, inherited by fork
int nsets;

void configure()
{
    if (configured)
        return;
    configured = true;
    const char *w = getenv("SHIM_WARP");
    if (w)
        warp = strtod(w, nullptr);
    const char *f = getenv("SHIM_FAIL");
    if (f && *f) {
        if (fault_site_parse(f, &site) != 0) {
            static const char msg[] = "shim: bad SHIM_FAIL\n";
            (void)!raw_write(2, msg, sizeof msg - 1);
            _exit(125);
        }
        failing = true;
    }
    const char *d = getenv("SHIM_DELAY");
    if (d && *d) {
        char call[8];
        if (sscanf(d, "%7[a-z]:%ld:%ld", call, &delay_k, &delay_ms) != 3 || delay_k < 1)
            call[0] = 0;
        delay_call = !strcmp(call, "semget") ? SEMGET : !strcmp(call, "fork") ? FORK
                   : !strcmp(call, "rmid") ? RMID : -1;
        if (delay_call < 0) {
            static const char msg[] = "shim: bad SHIM_DELAY\n";
            (void)!raw_write(2, msg, sizeof msg - 1);
            _exit(125);
        }
    }
    trace_dir = getenv("SHIM_TRACE_DIR");
    if (trace_dir && !*trace_dir)
        trace_dir = nullptr;
    const char *fd = getenv("SHIM_INFO_FD");
    if (fd)
        info_fd = atoi(fd);
    if (failing && site.ordinal == SITE_FINAL && !trace_dir) {
        static const char msg[] = "shim: a line of the final wait (write:final) needs SHIM_TRACE_DIR\n";
        (void)!raw_write(2, msg, sizeof msg - 1);
        _exit(125);
    }
}

int set_order(int id);

// Counts the call; true when this one is the call chosen to fail. SET is
// the set it acts on by its creation, MEMBER and OP what it does there.
bool fails(int call, int set = 0, int member = 0, int op = 0)
{
    configure();
    counts[call]++;
    return failing && fault_site_fails(&site, &site_hits, call, ordinal, counts[call], set, member, op);
}

void info(const char *what, long a, long b)
{
    if (info_fd < 0)
        return;
    char line[64];
    int n = snprintf(line, sizeof line, "%s %ld %ld\n", what, a, b);
    (void)!raw_write(info_fd, line, (size_t)n);
}

// The delay SHIM_DELAY asks for, if this is its call; signals that come
// meanwhile wait for the caller's mask, as they would for the call itself.
void delay(int call)
{
    if (ordinal != 0 || call != delay_call || counts[call] != delay_k)
        return;
    info("delay", delay_k, delay_ms);
    struct timespec t = {delay_ms / 1000, (delay_ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR)
        ;
}

// A whole small file into BUF, or -1.
ssize_t slurp(const char *path, char *buf, size_t len)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, buf, len - 1);
    close(fd);
    if (n >= 0)
        buf[n] = 0;
    return n;
}

// A tracer (strace -f) sees a child's end first; until it lets go, the
// parent cannot reap it.
bool traced(long pid)
{
    char path[64], status[2048];
    snprintf(path, sizeof path, "/proc/%ld/status", pid);
    if (slurp(path, status, sizeof status) <= 0)
        return false;
    const char *t = strstr(status, "TracerPid:");
    return t && strtol(t + 10, nullptr, 10) != 0;
}

// At each fork of the first process: which of its children have ended and
// are not reaped yet. One that was so at the previous fork as well
// outlived a whole round of collecting.
void check_zombies()
{
    if (info_fd < 0)
        return;
    char kids[4096];
    if (slurp("/proc/thread-self/children", kids, sizeof kids) < 0)
        return;
    pid_t now[64] = {0};
    int n = 0;
    for (char *p = kids; *p && n < 64;) {
        char *end;
        long pid = strtol(p, &end, 10);
        if (end == p)
            break;
        p = end;
        char path[64], stat[512];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        if (slurp(path, stat, sizeof stat) <= 0)
            continue;
        const char *paren = strrchr(stat, ')');
        if (!paren || paren[1] != ' ' || paren[2] != 'Z')
            continue;
        now[n++] = (pid_t)pid;
        for (int i = 0; i < nzombies; i++)
            if (zombies[i] == (pid_t)pid && !traced(pid))
                info("zombie", pid, counts[FORK]);
    }
    memcpy(zombies, now, sizeof now[0] * (size_t)n);
    nzombies = n;
}

int set_order(int id)
{
    for (int i = 0; i < nsets; i++)
        if (set_ids[i] == id && id != -1)
            return i + 1;
    return 0;
}

// A write of the trace, past the program's limit on a file's size: a run
// under `ulimit -f` is traced whole, and meets the limit in its log alone.
void trace_write(const void *buf, size_t len)
{
    struct rlimit limit;
    bool limited = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != limit.rlim_max;
    if (limited) {
        struct rlimit lifted = {limit.rlim_max, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lifted);
    }
    (void)!raw_write(trace_fd, buf, len);
    if (limited)
        setrlimit(RLIMIT_FSIZE, &limit);
}

// One line per call, in one write, so a process killed between two calls
// leaves whole lines; errno is the caller's again afterwards.
void trace(const char *fmt, ...)
{
    if (!trace_dir || trace_lines > TRACE_MAX)
        return;
    int saved = errno;
    char line[600];
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    int n = snprintf(line, sizeof line, "%lld ", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    if (trace_fd < 0) {
        char path[512];
        snprintf(path, sizeof path, "%s/%ld", trace_dir, ordinal);
        trace_fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        // Never in place of a closed standard output: the program's lines
        // would go into the trace.
        if (trace_fd >= 0 && trace_fd <= 2) {
            int high = fcntl(trace_fd, F_DUPFD_CLOEXEC, 3);
            close(trace_fd);
            trace_fd = high;
        }
        char head[96];
        int h = snprintf(head, sizeof head, "process %ld %ld %ld\n", ordinal, (long)getpid(),
                         (long)getppid());
        if (trace_fd >= 0)
            trace_write(head, (size_t)h);
    }
    va_list ap;
    va_start(ap, fmt);
    n += vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
    va_end(ap);
    if (n > (int)sizeof line - 2)
        n = (int)sizeof line - 2;
    line[n++] = '\n';
    if (++trace_lines > TRACE_MAX)
        n = snprintf(line, sizeof line, "cut\n");
    if (trace_fd >= 0)
        trace_write(line, (size_t)n);
    errno = saved;
}

// A printed line, as one word of the trace.
void trace_print(const char *text, int r, int e)
{
    char line[560];
    trace_print_line(line, sizeof line, text, strlen(text), r, e);
    trace("%s", line);
}

// A line on standard output that a short write left unfinished: its text
// and what of it went out. The trace shows a line once, when it is whole
// or has failed, and never a write that only found the output full.
char pending[512];
size_t pending_len, pending_done;

void trace_line(const char *buf, size_t len, ssize_t r, int e)
{
    char text[512];
    size_t n = len < sizeof text - 1 ? len : sizeof text - 1;
    memcpy(text, buf, n);
    text[n] = 0;
    trace_print(text, (int)r, e);
}

template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Whether this line is the one write:final names: a client's, while the
// parent is blocked waiting for zero on the registrations (the kernel's own
// count of the processes waiting there, which only the parent's final wait
// makes), and the first such in the whole run: the token in the trace
// directory is made by one process alone (O_EXCL).
bool final_line()
{
    if (!failing || site.call != WRITE || site.ordinal != SITE_FINAL || ordinal <= BARBER_ORDINAL ||
        nsets <= SET_SemProcesy || set_ids[SET_SemProcesy] == -1)
        return false;
    int waiting = real<int (*)(int, int, int, ...)>("semctl")(set_ids[SET_SemProcesy], 0, GETZCNT);
    if (waiting <= 0)
        return false;
    char path[512];
    snprintf(path, sizeof path, "%s/final-line", trace_dir);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char line[64];
    int n = snprintf(line, sizeof line, "%ld %d\n", ordinal, waiting);
    (void)!raw_write(fd, line, (size_t)n);
    close(fd);
    return true;
}

} // namespace

extern "C" {

unsigned int sleep(unsigned int seconds)
{
    configure();
    sleeps++;
    if (ordinal == 0)
        info("sleep", sleeps, seconds);
    trace("sleep %u", seconds);
    if (warp <= 0)
        return real<unsigned int (*)(unsigned int)>("sleep")(seconds);
    return compressed_sleep(seconds, warp);
}

pid_t fork(void)
{
    char r[32];
    if (fails(FORK)) {
        trace("fork = %s", trace_outcome(-1, EAGAIN, r, sizeof r));
        errno = EAGAIN;
        return -1;
    }
    long mine = counts[FORK];
    if (ordinal == 0)
        check_zombies();
    delay(FORK);
    pid_t pid = real<pid_t (*)(void)>("fork")();
    int e = errno;
    if (pid == 0) {
        ordinal = mine;
        memset(counts, 0, sizeof counts);
        sleeps = zero_waits = site_hits = 0;
        pending_len = pending_done = 0;
        if (trace_fd >= 0)
            close(trace_fd);
        trace_fd = -1;
        trace_lines = 0;
        info("fork", ordinal, (long)getpid());
        trace("start");
    } else {
        trace("fork = %s", trace_outcome(pid == -1 ? -1 : (int)mine, e, r, sizeof r));
    }
    errno = e;
    return pid;
}

int semget(key_t key, int nsems, int semflg)
{
    char r[32];
    if (fails(SEMGET)) {
        if (counts[SEMGET] <= 8) {
            set_ids[counts[SEMGET] - 1] = -1;
            nsets = (int)counts[SEMGET];
        }
        trace("semget %d %o = %s", nsems, semflg, trace_outcome(-1, ENOSPC, r, sizeof r));
        errno = ENOSPC;
        return -1;
    }
    delay(SEMGET);
    int id = real<int (*)(key_t, int, int)>("semget")(key, nsems, semflg);
    int e = errno;
    if (id != -1)
        info("semget", counts[SEMGET], id);
    // A set is named by the creation it came from, made or not.
    if (counts[SEMGET] <= 8) {
        set_ids[counts[SEMGET] - 1] = id;
        nsets = (int)counts[SEMGET];
    }
    trace("semget %d %o = %s", nsems, semflg, trace_outcome(id == -1 ? -1 : set_order(id), e, r, sizeof r));
    errno = e;
    return id;
}

int semctl(int semid, int semnum, int cmd, ...)
{
    union semun arg;
    memset(&arg, 0, sizeof arg);
    // Only these commands take the fourth argument; reading it otherwise
    // would read what the caller never passed.
    switch (cmd) {
    case SETVAL: case GETALL: case SETALL: case IPC_STAT: case IPC_SET:
    case IPC_INFO: case SEM_INFO: case SEM_STAT: case SEM_STAT_ANY: {
        va_list ap;
        va_start(ap, cmd);
        arg = va_arg(ap, union semun);
        va_end(ap);
        break;
    }
    default:
        break;
    }
    int ret;
    int e;
    if ((cmd == SETVAL && fails(SETVAL_, set_order(semid), semnum)) ||
        (cmd == IPC_RMID && fails(RMID, set_order(semid)))) {
        ret = -1;
        e = cmd == SETVAL ? ERANGE : EPERM;
    } else {
        if (cmd == IPC_RMID)
            delay(RMID);
        ret = real<int (*)(int, int, int, ...)>("semctl")(semid, semnum, cmd, arg);
        e = errno;
    }
    char r[32];
    if (cmd == SETVAL)
        trace("setval %d %d %d = %s", set_order(semid), semnum, arg.val, trace_outcome(ret, e, r, sizeof r));
    else if (cmd == IPC_RMID)
        trace("rmid %d = %s", set_order(semid), trace_outcome(ret, e, r, sizeof r));
    else
        trace("semctl %d %d %d = %s", set_order(semid), semnum, cmd, trace_outcome(ret, e, r, sizeof r));
    errno = e;
    return ret;
}

// The operations of a call as the trace shows them: "N MEMBER OP FLAGS" of
// the first, N the number of them.
void trace_semop(int semid, const struct sembuf *sops, size_t nsops, int ret, int e)
{
    char line[128];
    trace_semop_line(line, sizeof line, set_order(semid), sops, nsops, ret, e);
    trace("%s", line);
}

int semop(int semid, struct sembuf *sops, size_t nsops)
{
    if (fails(SEMOP, set_order(semid), nsops ? sops[0].sem_num : -1, nsops ? sops[0].sem_op : 0)) {
        trace_semop(semid, sops, nsops, -1, EINVAL);
        errno = EINVAL;
        return -1;
    }
    if (ordinal == 0 && nsops == 1 && sops[0].sem_op == 0)
        info("zero", ++zero_waits, 0);
    int ret = real<int (*)(int, struct sembuf *, size_t)>("semop")(semid, sops, nsops);
    int e = errno;
    trace_semop(semid, sops, nsops, ret, e);
    errno = e;
    return ret;
}

// The program's lines, each written by the program itself: traced by their
// text, and the line WRITE names made to fail.
ssize_t write(int fd, const void *buf, size_t count)
{
    configure();
    if (fd != 1)
        return raw_write(fd, buf, count);
    if (!pending_len && (fails(WRITE) || final_line())) {
        if (trace_dir)
            trace_line(static_cast<const char *>(buf), count, -1, site.err);
        errno = site.err;
        return -1;
    }
    ssize_t r = raw_write(fd, buf, count);
    int e = errno;
    if (r == -1 && (e == EAGAIN || e == EINTR)) {
        errno = e;
        return r;
    }
    if (!pending_len && r >= 0 && (size_t)r < count && count < sizeof pending) {
        memcpy(pending, buf, count);
        pending_len = count;
        pending_done = (size_t)r;
    } else if (pending_len) {
        if (r >= 0)
            pending_done += (size_t)r;
        if (r == -1 || pending_done >= pending_len) {
            if (trace_dir)
                trace_line(pending, pending_len, r == -1 ? -1 : (ssize_t)pending_len, e);
            pending_len = pending_done = 0;
        }
    } else if (trace_dir) {
        trace_line(static_cast<const char *>(buf), count, r, e);
    }
    errno = e;
    return r;
}

// The harness reaps what the program leaves; what the program reaps itself
// it learns from here.
pid_t waitpid(pid_t pid, int *wstatus, int options)
{
    int st = 0;
    pid_t got = real<pid_t (*)(pid_t, int *, int)>("waitpid")(pid, &st, options);
    if (got > 0) {
        info("reap", (long)got, st);
        if (wstatus)
            *wstatus = st;
    }
    return got;
}

} // extern "C"
