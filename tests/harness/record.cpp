// The unit test's own interposer, linked into toolkit_test in front of the
// C library (the whole-run one is shim.cpp): it records what the toolkit
// asks of the kernel, and a role's calls as shim.cpp traces them.
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/sem.h>
#include <unistd.h>

#include "../../src/fryzjer.hpp"
#include "record.h"
#include "trace_format.h"

// The test binary's own semctl, in front of the C library's: it records what
// the toolkit asks of the kernel, then passes the call on.
namespace rec {
bool on;
std::vector<std::pair<int, int>> calls;
}

extern "C" int semctl(int id, int num, int cmd, ...) __THROW
{
    using real_t = int (*)(int, int, int, ...);
    static real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "semctl"));
    va_list ap;
    va_start(ap, cmd);
    semun arg = va_arg(ap, semun); // every caller here passes one
    va_end(ap);
    if (rec::on)
        rec::calls.push_back({num, cmd});
    return real(id, num, cmd, arg);
}

// And its own semop, write and sleep: while a trace file is open they
// write each call as the interposer traces it, the sets by the order the
// test made them in; the sleep returns at once.
namespace rec {
FILE *trace;
int set_ids[4];
long stamp;
static int order(int id)
{
    for (int i = 0; i < 4; i++)
        if (set_ids[i] == id)
            return i + 1;
    return 0;
}
}

extern "C" int semop(int id, struct sembuf *sops, size_t nsops) __THROW
{
    using real_t = int (*)(int, struct sembuf *, size_t);
    static real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "semop"));
    int r = real(id, sops, nsops);
    if (rec::trace) {
        int e = errno;
        char line[128];
        trace_semop_line(line, sizeof line, rec::order(id), sops, nsops, r, e);
        fprintf(rec::trace, "%ld %s\n", ++rec::stamp, line);
        errno = e;
    }
    return r;
}

// The roles write each line themselves, to standard output.
extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    using real_t = ssize_t (*)(int, const void *, size_t);
    static real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "write"));
    ssize_t n = real(fd, buf, count);
    if (rec::trace && fd == 1) {
        int e = errno;
        char line[560];
        trace_print_line(line, sizeof line, static_cast<const char *>(buf), count, (int)n, e);
        fprintf(rec::trace, "%ld %s\n", ++rec::stamp, line);
        errno = e;
    }
    return n;
}

extern "C" unsigned int sleep(unsigned int seconds)
{
    if (rec::trace) {
        fprintf(rec::trace, "%ld sleep %u\n", ++rec::stamp, seconds);
        return 0;
    }
    using real_t = unsigned int (*)(unsigned int);
    static real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "sleep"));
    return real(seconds);
}

