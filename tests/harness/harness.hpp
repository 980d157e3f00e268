// What the test programs share: the clock they time runs with and the sets
// the kernel holds.
#ifndef HARNESS_HPP
#define HARNESS_HPP

#include <cstdio>
#include <set>
#include <time.h>

// Seconds on a clock that no change of the wall time moves.
inline double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// Ids of the semaphore sets that exist now in this IPC namespace.
inline std::set<int> sets_in_namespace()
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

#endif
