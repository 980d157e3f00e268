// A call to fail, named by what it hits rather than by a count, so a call
// added to or taken from the program does not move a fault elsewhere:
//   CALL:WHO:WHAT[:N]   the N-th (default 1st) such call of WHO
//   fork:parent:client300        the fork that would make client 300
//   semget:parent:places         the creation of the set of free places
//   setval:parent:queue/4        the start value of queue position 4
//   rmid:parent:wakeups          the removal of the barber's wake-ups
//   semop:client8:queue/4/+1     client 8 freeing the chair
//   write:barber:EIO:100         the barber's 100th line fails with EIO
//   write:final:ENOSPC           the first line any client writes while the
//                                parent waits for the clients (the shim
//                                alone can tell: see SITE_FINAL)
// WHO is parent, barber or clientN (final for a line alone); the sets, in the order they are made,
// are queue, places, wakeups and registered. Shared by the shim (no C++
// runtime) and the trace check, so both read a site, and match a call to
// it, the same way.
#ifndef FAULT_SITE_H
#define FAULT_SITE_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shop.hpp"

// A process that loops on a failing call would fill the disk: its trace
// stops at this many calls with a line "cut". The parent makes two calls a
// client (its fork and its pause), the barber two a haircut, at most one a
// client: twice that, and room for the waits a storm of stops makes again,
// whatever the number of clients.
static const long TRACE_MAX = 4L * (CLIENTS + 1) + 1000;

enum { SITE_FORK, SITE_SEMGET, SITE_SETVAL, SITE_RMID, SITE_SEMOP, SITE_WRITE, SITE_CALLS };
static const char *const site_calls[SITE_CALLS] = {"fork", "semget", "setval", "rmid", "semop", "write"};

// The errors a trace names, and a line's write may be made to fail with.
static const struct {
    const char *name;
    int value;
} site_errnos[] = {{"EINTR", EINTR},   {"EAGAIN", EAGAIN}, {"EIDRM", EIDRM}, {"EINVAL", EINVAL},
                   {"ERANGE", ERANGE}, {"EPERM", EPERM},   {"ENOSPC", ENOSPC}, {"EACCES", EACCES},
                   {"EIO", EIO},       {"EFBIG", EFBIG},   {"EBADF", EBADF}, {"EPIPE", EPIPE}};

// An errno by its name, or 0.
static inline int site_errno(const char *s, size_t len)
{
    for (size_t i = 0; i < sizeof site_errnos / sizeof site_errnos[0]; i++)
        if (strlen(site_errnos[i].name) == len && strncmp(s, site_errnos[i].name, len) == 0)
            return site_errnos[i].value;
    return 0;
}
// The sets' names, by the number a trace gives them: their order of creation.
static const char *const site_sets[NSETS + 1] = {"", "queue", "places", "wakeups", "registered"};
static_assert(SET_SemPoczekalnia == 0 && SET_SemPojemnoscPoczekalni == 1 && SET_SemGolibroda == 2 && SET_SemProcesy == 3,
              "site_sets names the sets in the order ZESTAWY makes them: reorder it with them");

// The WHO of a line written in the final wait: whichever client writes
// first while the parent is blocked in its wait for zero on the
// registrations, as the kernel counts the processes waiting there. No
// process has it for its ordinal, so only the shim, which asks the kernel,
// fails a call for it; a run of clients that end in the shop always has
// one such line (a goodbye), so the fault is reached by construction.
static const long SITE_FINAL = -2;

struct fault_site {
    int call;      // SITE_*
    long ordinal;  // of the process that makes the call: parent 0, barber 1, client N is N + 1
    long target;   // fork: the ordinal of the process it would make
    int set;       // 1 to 4
    int member;
    int op;
    int err;       // write: the errno its line fails with
    long nth;
};

// "parent", "barber", "clientN" as an ordinal; -1 when it is none.
static inline long site_process(const char *s, size_t len)
{
    if (len == 6 && strncmp(s, "parent", 6) == 0)
        return PARENT_ORDINAL;
    if (len == 6 && strncmp(s, "barber", 6) == 0)
        return BARBER_ORDINAL;
    if (len > 6 && strncmp(s, "client", 6) == 0) {
        char *end;
        long n = strtol(s + 6, &end, 10);
        if (end == s + len && n >= 1)
            return client_ordinal(n);
    }
    return -1;
}

static inline int site_set(const char *s, size_t len)
{
    for (int i = 1; i <= NSETS; i++)
        if (strlen(site_sets[i]) == len && strncmp(s, site_sets[i], len) == 0)
            return i;
    return 0;
}

// 0 when TEXT names a site, -1 when not.
static inline int fault_site_parse(const char *text, struct fault_site *f)
{
    memset(f, 0, sizeof *f);
    f->nth = 1;
    const char *parts[4];
    size_t lens[4];
    int n = 0;
    const char *p = text;
    while (n < 4) {
        const char *c = strchr(p, ':');
        parts[n] = p;
        lens[n] = c ? (size_t)(c - p) : strlen(p);
        n++;
        if (!c)
            break;
        p = c + 1;
    }
    if (n < 3 || (n == 4 && strchr(parts[3], ':')))
        return -1;
    f->call = -1;
    for (int i = 0; i < SITE_CALLS; i++)
        if (strlen(site_calls[i]) == lens[0] && strncmp(text, site_calls[i], lens[0]) == 0)
            f->call = i;
    f->ordinal = site_process(parts[1], lens[1]);
    if (f->call == SITE_WRITE && lens[1] == 5 && strncmp(parts[1], "final", 5) == 0 && n == 3)
        f->ordinal = SITE_FINAL;
    if (f->call < 0 || (f->ordinal < 0 && f->ordinal != SITE_FINAL))
        return -1;
    if (n == 4) {
        char *end;
        f->nth = strtol(parts[3], &end, 10);
        if (end != parts[3] + lens[3] || f->nth < 1)
            return -1;
    }
    const char *what = parts[2];
    size_t wlen = lens[2];
    const char *slash = static_cast<const char *>(memchr(what, '/', wlen));
    size_t setlen = slash ? (size_t)(slash - what) : wlen;
    switch (f->call) {
    case SITE_FORK:
        f->target = site_process(what, wlen);
        return f->ordinal == 0 && f->target >= 1 ? 0 : -1;
    case SITE_SEMGET:
    case SITE_RMID:
        f->set = site_set(what, wlen);
        return f->set ? 0 : -1;
    case SITE_WRITE:
        f->err = site_errno(what, wlen);
        return f->err ? 0 : -1;
    default:
        break;
    }
    f->set = site_set(what, setlen);
    if (!f->set || !slash)
        return -1;
    char rest[32];
    size_t rlen = wlen - setlen - 1;
    if (rlen >= sizeof rest)
        return -1;
    memcpy(rest, slash + 1, rlen);
    rest[rlen] = 0;
    char tail;
    if (f->call == SITE_SETVAL)
        return sscanf(rest, "%d%c", &f->member, &tail) == 1 ? 0 : -1;
    return sscanf(rest, "%d/%d%c", &f->member, &f->op, &tail) == 2 ? 0 : -1;
}

// Whether a call is the one F names, counted into *HITS: CALL (SITE_*) made
// by the process of ORDINAL, the COUNT-th of its kind in that process (forks
// and creations are named by it), on member MEMBER of the SET-th set made,
// changing it by OP.
static inline int fault_site_fails(const struct fault_site *f, long *hits, int call, long ordinal, long count,
                                   int set, int member, int op)
{
    if (f->call != call || f->ordinal != ordinal)
        return 0;
    int match;
    switch (call) {
    case SITE_FORK: match = count == f->target; break;
    case SITE_SEMGET: match = count == f->set; break;
    case SITE_SETVAL: match = set == f->set && member == f->member; break;
    case SITE_RMID: match = set == f->set; break;
    case SITE_WRITE: match = 1; break;
    default: match = set == f->set && member == f->member && op == f->op; break;
    }
    return match && ++*hits == f->nth;
}

#endif
