// How a call is written in a trace: one writer for the interposer and for
// the unit test that records a role's calls without it, so the two cannot
// drift apart. No C++ runtime, like the interposer.
#ifndef TRACE_FORMAT_H
#define TRACE_FORMAT_H

#include <stdio.h>
#include <sys/sem.h>

#include "fault_site.h"

static inline const char *trace_errno_name(int e)
{
    for (size_t i = 0; i < sizeof site_errnos / sizeof site_errnos[0]; i++)
        if (site_errnos[i].value == e)
            return site_errnos[i].name;
    return "E?";
}

// A call's result: "R", or "-1 ERRNO".
static inline const char *trace_outcome(int r, int e, char *buf, size_t len)
{
    if (r == -1)
        snprintf(buf, len, "-1 %s", trace_errno_name(e));
    else
        snprintf(buf, len, "%d", r);
    return buf;
}

// "semop SET N MEMBER OP FLAGS = RESULT" of a call's first operation, N the
// number of them; SET by the order the sets were made in.
static inline int trace_semop_line(char *buf, size_t len, int set, const struct sembuf *sops, size_t nsops,
                                   int ret, int e)
{
    int f = nsops ? sops[0].sem_flg : 0;
    const char *flags = (f & SEM_UNDO) && (f & IPC_NOWAIT) ? "UNDO|NOWAIT"
                        : (f & SEM_UNDO)                   ? "UNDO"
                        : (f & IPC_NOWAIT)                 ? "NOWAIT"
                                                           : "-";
    char r[32];
    return snprintf(buf, len, "semop %d %zu %d %+d %s = %s", set, nsops, nsops ? sops[0].sem_num : 0,
                    nsops ? sops[0].sem_op : 0, flags, trace_outcome(ret, e, r, sizeof r));
}

// "print TEXT = RESULT": a line of standard output by its N bytes, its
// newline and backslashes escaped so that it stays one word of the trace.
static inline int trace_print_line(char *buf, size_t len, const char *text, size_t n, int ret, int e)
{
    char esc[520];
    size_t j = 0;
    for (size_t i = 0; i < n && text[i] && j < sizeof esc - 3; i++) {
        if (text[i] == '\n' || text[i] == '\\')
            esc[j++] = '\\';
        esc[j++] = text[i] == '\n' ? 'n' : text[i];
    }
    esc[j] = 0;
    char r[32];
    return snprintf(buf, len, "print %s = %s", esc, trace_outcome(ret, e, r, sizeof r));
}

#endif
