// The shop's facts (tools/shop.hpp) for the suite's scripts:
//   shopfacts               as shell assignments: eval "$("$FACTS")"
//   shopfacts --spin        as the model's settings (spin -D...), a line
//   shopfacts --log WORDS   the log the short words stand for, a line each
//                           (the words: log_words.hpp; "-": read them
//                           from standard input)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fault_site.h"
#include "check.hpp"
#include "log_words.hpp"
#include "shop.hpp"

namespace {

// TEXT in single quotes, each quote in it closed, escaped and reopened.
std::string quoted(const char *text)
{
    std::string q = "'";
    for (const char *p = text; *p; p++)
        q += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return q + "'";
}

// The model's settings: the numbers it uses, by the program's names, and
// the sets by their globals: NR_G the number a trace gives G (its place in
// the order of creation), CZLONKI_G its members, START_G their start value;
// ZESTAW_I the I-th made, USUWANY_I the I-th removed. The model holds
// them to what it relies on (#error there).
void spin_settings()
{
    printf("-DMIEJSCA=%d -DPOZYCJE=%d -DFOTEL=%d -DSTRZYZENIE=%d -DPRZERWA=%d -DZESTAWOW=%d", PLACES, POSITIONS,
           CHAIR, HAIRCUT, PAUSE, NSETS);
    for (int i = 0; i < NSETS; i++)
        printf(" -DZESTAW_%d=%s -DNR_%s=%d -DCZLONKI_%s=%d -DSTART_%s=%d", i + 1, SETS[i].global, SETS[i].global,
               i + 1, SETS[i].global, SETS[i].members, SETS[i].global, SETS[i].start);
    for (int i = 0; i < NSETS; i++)
        printf(" -DUSUWANY_%d=%s", i + 1, SETS[REMOVAL[i]].global);
    printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--log") == 0) {
        // "-": the words from standard input, for logs longer than an argument holds.
        std::string words = argv[2];
        if (words == "-")
            words.assign(std::istreambuf_iterator<char>(std::cin), {});
        for (const std::string &line : log_lines(words))
            printf("%s\n", line.c_str());
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    }
    if (argc == 2 && strcmp(argv[1], "--spin") == 0) {
        spin_settings();
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1;
    }
    if (argc != 1) {
        fprintf(stderr, "usage: shopfacts [--log WORDS|-|--spin]\n");
        return 2;
    }
    // Every line of the shop, and their names, longest first: a script
    // that replaces the names in a text replaces none inside another.
    std::vector<std::string> names;
    for (const ShopText &t : TEXTS) {
        printf("%s=%s\n", t.name, quoted(t.text).c_str());
        names.push_back(t.name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    std::string all;
    for (const std::string &n : names)
        all += (all.empty() ? "" : " ") + n;
    printf("TEXT_NAMES=%s\n", quoted(all.c_str()).c_str());
    const struct { const char *name; int value; } numbers[] = {
        {"CLIENTS", CLIENTS}, {"PLACES", PLACES},   {"POSITIONS", POSITIONS}, {"CHAIR", CHAIR},
        {"FIRST_BURST", FIRST_BURST}, {"PAUSE", PAUSE}, {"HAIRCUT", HAIRCUT},
        {"PACING", PACING}, {"OUTPUT_FAILED", OUTPUT_FAILED}, {"BARBER_ORDINAL", BARBER_ORDINAL}, {"REORDERED_BACK", (int)REORDERED_BACK}, {"EXPECTED_SERVED", (int)expected_served(CLIENTS)},
    };
    for (auto &n : numbers)
        printf("%s=%d\n", n.name, n.value);
    // The sets: NR_G the number a trace gives the set of global G; the
    // members, start values and removals in the order of creation.
    std::string members, starts, removal;
    for (int i = 0; i < NSETS; i++) {
        printf("NR_%s=%d\n", SETS[i].global, i + 1);
        members += (i ? " " : "") + std::to_string(SETS[i].members);
        starts += (i ? " " : "") + std::to_string(SETS[i].start);
        removal += (i ? " " : "") + std::to_string(REMOVAL[i] + 1);
    }
    printf("SET_MEMBERS='%s'\nSET_STARTS='%s'\nREMOVAL='%s'\n", members.c_str(), starts.c_str(), removal.c_str());
    // The errors a trace names, by name (ERRNO_EPIPE=32).
    for (auto &e : site_errnos)
        printf("ERRNO_%s=%d\n", e.name, e.value);
    return 0;
}
