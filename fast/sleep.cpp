// Preloaded by fryzjer-fast into every process of a run: sleep(n) lasts
// n/FACTOR seconds, FACTOR from FRYZJER_FAST_FACTOR (1 to MAX_FACTOR; anything
// else leaves sleep as it is). Nothing else of the program changes. Kept
// free of the C++ runtime, like the program it is loaded into.
#include <stdlib.h>

#include "compressed_sleep.h"
#include "fast.h"
#include "number.h"

namespace {

long factor()
{
    static long f = 0;
    if (f)
        return f;
    f = 1;
    const char *s = getenv(FACTOR_SETTING);
    if (s)
        read_number(s, 1, MAX_FACTOR, &f);
    return f;
}

} // namespace

extern "C" unsigned int sleep(unsigned int seconds)
{
    return compressed_sleep(seconds, (double)factor());
}
