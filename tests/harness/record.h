// What the unit test's interposer (record.cpp) records.
#ifndef RECORD_H
#define RECORD_H

#include <stdio.h>

#include <utility>
#include <vector>

namespace rec {
// While on, each semctl's (member, command).
extern bool on;
extern std::vector<std::pair<int, int>> calls;
// While open, each semop, write to standard output and sleep, written as
// shim.cpp traces them (the sets by their place in set_ids, from 1); a
// sleep returns at once.
extern FILE *trace;
extern int set_ids[4];
extern long stamp;
} // namespace rec

#endif
