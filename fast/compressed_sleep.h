// sleep(seconds) made to last seconds/factor: the one compressed sleep of
// fryzjer-fast's library and of the tests' interposer. Header-only and
// free of the C++ runtime, like the program both are loaded into.
#ifndef FRYZJER_COMPRESSED_SLEEP_H
#define FRYZJER_COMPRESSED_SLEEP_H

#include <time.h>

// Interrupted, it returns what is left in the program's own seconds,
// rounded up, as sleep does.
static inline unsigned int compressed_sleep(unsigned int seconds, double factor)
{
    double t = seconds / factor;
    struct timespec want, left = {0, 0};
    want.tv_sec = (time_t)t;
    want.tv_nsec = (long)((t - (double)want.tv_sec) * 1e9);
    if (nanosleep(&want, &left) == 0)
        return 0;
    double rest = ((double)left.tv_sec + left.tv_nsec / 1e9) * factor;
    unsigned int whole = (unsigned int)rest;
    return whole + (rest > whole ? 1 : 0);
}

#endif
