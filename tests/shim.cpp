// LD_PRELOAD interposer for tests of the real binary. It changes nothing
// unless asked, through the environment:
//   SHIM_WARP=F        sleep(n) becomes a nanosleep of n/F seconds
//   SHIM_FAIL=CALL:O:K the K-th call of CALL in the process of ordinal O fails
//                      (CALL: fork, semget, setval, rmid, semop; ordinal 0 is
//                      the first process, a child's ordinal the number of
//                      forks its parent had asked for, itself included)
//   SHIM_DELAY=semget:K:MS  the K-th semget of the first process waits MS ms
//                      first (after "delay K" on the info descriptor), so a
//                      harness can signal the program while it makes its sets
//   SHIM_INFO_FD=N     each child writes "fork O PID" there, each created set
//                      "semget K ID", each child the program reaps "reap PID
//                      STATUS", the first process "sleep K N" as it begins its
//                      K-th sleep(N) and "zero K" as it begins its K-th wait
//                      for zero, so a harness can find them and act on cue
// It must not pull in the C++ runtime: it is loaded into every process of a
// run, and the run's memory is measured.
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sem.h>
#include <time.h>
#include <unistd.h>

namespace {

enum { FORK, SEMGET, SETVAL_, RMID, SEMOP, NCALLS };
const char *const call_names[NCALLS] = {"fork", "semget", "setval", "rmid", "semop"};

union semun_arg {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
    struct seminfo *__buf;
};

bool configured;
double warp;            // 0: real sleeps
int fail_call = -1;     // which call fails, -1: none
long fail_ordinal;
long fail_k;
int info_fd = -1;
long ordinal;           // of this process
long counts[NCALLS];    // calls made by this process
long delay_k;           // SHIM_DELAY: which semget, and for how long
long delay_ms;
long sleeps, zero_waits; // of this process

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
        char name[16] = {0};
        long o = 0, k = 0;
        if (sscanf(f, "%15[a-z]:%ld:%ld", name, &o, &k) == 3) {
            for (int i = 0; i < NCALLS; i++)
                if (strcmp(name, call_names[i]) == 0)
                    fail_call = i;
            fail_ordinal = o;
            fail_k = k;
        }
        if (fail_call < 0) {
            static const char msg[] = "shim: bad SHIM_FAIL\n";
            (void)!write(2, msg, sizeof msg - 1);
            _exit(125);
        }
    }
    const char *d = getenv("SHIM_DELAY");
    if (d && *d && sscanf(d, "semget:%ld:%ld", &delay_k, &delay_ms) != 2) {
        static const char msg[] = "shim: bad SHIM_DELAY\n";
        (void)!write(2, msg, sizeof msg - 1);
        _exit(125);
    }
    const char *fd = getenv("SHIM_INFO_FD");
    if (fd)
        info_fd = atoi(fd);
}

// Counts the call; true when this one is the call chosen to fail.
bool fails(int call)
{
    configure();
    counts[call]++;
    return call == fail_call && ordinal == fail_ordinal && counts[call] == fail_k;
}

void info(const char *what, long a, long b)
{
    if (info_fd < 0)
        return;
    char line[64];
    int n = snprintf(line, sizeof line, "%s %ld %ld\n", what, a, b);
    (void)!write(info_fd, line, (size_t)n);
}

template <typename F> F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

unsigned int sleep(unsigned int seconds)
{
    configure();
    sleeps++;
    if (ordinal == 0)
        info("sleep", sleeps, seconds);
    if (warp <= 0)
        return real<unsigned int (*)(unsigned int)>("sleep")(seconds);
    double t = seconds / warp;
    struct timespec want, left;
    want.tv_sec = (time_t)t;
    want.tv_nsec = (long)((t - (double)want.tv_sec) * 1e9);
    if (nanosleep(&want, &left) == 0)
        return 0;
    // Interrupted: what is left, in the program's own seconds, rounded up.
    double rest = ((double)left.tv_sec + left.tv_nsec / 1e9) * warp;
    unsigned int whole = (unsigned int)rest;
    return whole + (rest > whole ? 1 : 0);
}

pid_t fork(void)
{
    if (fails(FORK)) {
        errno = EAGAIN;
        return -1;
    }
    long mine = counts[FORK];
    pid_t pid = real<pid_t (*)(void)>("fork")();
    if (pid == 0) {
        ordinal = mine;
        memset(counts, 0, sizeof counts);
        info("fork", ordinal, (long)getpid());
    }
    return pid;
}

int semget(key_t key, int nsems, int semflg)
{
    if (fails(SEMGET)) {
        errno = ENOSPC;
        return -1;
    }
    if (ordinal == 0 && counts[SEMGET] == delay_k) {
        info("delay", delay_k, delay_ms);
        struct timespec t = {delay_ms / 1000, (delay_ms % 1000) * 1000000};
        while (nanosleep(&t, &t) != 0 && errno == EINTR)
            ;
    }
    int id = real<int (*)(key_t, int, int)>("semget")(key, nsems, semflg);
    if (id != -1)
        info("semget", counts[SEMGET], id);
    return id;
}

int semctl(int semid, int semnum, int cmd, ...)
{
    union semun_arg arg;
    memset(&arg, 0, sizeof arg);
    // Only these commands take the fourth argument; reading it otherwise
    // would read what the caller never passed.
    switch (cmd) {
    case SETVAL: case GETALL: case SETALL: case IPC_STAT: case IPC_SET:
    case IPC_INFO: case SEM_INFO: case SEM_STAT: case SEM_STAT_ANY: {
        va_list ap;
        va_start(ap, cmd);
        arg = va_arg(ap, union semun_arg);
        va_end(ap);
        break;
    }
    default:
        break;
    }
    if ((cmd == SETVAL && fails(SETVAL_)) || (cmd == IPC_RMID && fails(RMID))) {
        errno = cmd == SETVAL ? ERANGE : EPERM;
        return -1;
    }
    return real<int (*)(int, int, int, ...)>("semctl")(semid, semnum, cmd, arg);
}

int semop(int semid, struct sembuf *sops, size_t nsops)
{
    if (fails(SEMOP)) {
        errno = EINVAL;
        return -1;
    }
    if (ordinal == 0 && nsops == 1 && sops[0].sem_op == 0)
        info("zero", ++zero_waits, 0);
    return real<int (*)(int, struct sembuf *, size_t)>("semop")(semid, sops, nsops);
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
