// What fryzjer-fast and the library it preloads agree on.
#ifndef FRYZJER_FAST_H
#define FRYZJER_FAST_H

// Past 100 the 3-s haircut and the 2-s pause get shorter than a busy machine
// may keep a process waiting, and the run is no longer the program's: the
// barber misses clients.
const long MAX_FACTOR = 100;
// The factor, handed from the command to the library.
const char FACTOR_SETTING[] = "FRYZJER_FAST_FACTOR";

#endif
