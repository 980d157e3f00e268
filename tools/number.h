// A whole number given as an argument or a setting: decimal digits alone (no
// sign, no blank), within [low, high]. The one reader of the commands' and
// the preloaded library's numbers, free of the C++ runtime for the latter.
#ifndef FRYZJER_NUMBER_H
#define FRYZJER_NUMBER_H

#include <string.h>

// 0 and *out set when TEXT is such a number, -1 when not. More than 18
// digits is never within range, and stops before a long could overflow.
static inline int read_number(const char *text, long low, long high, long *out)
{
    size_t n = strlen(text);
    if (n == 0 || n > 18 || strspn(text, "0123456789") != n)
        return -1;
    long v = 0;
    for (size_t i = 0; i < n; i++)
        v = v * 10 + (text[i] - '0');
    if (v < low || v > high)
        return -1;
    *out = v;
    return 0;
}

#endif
