// The shop's facts (tools/shop.hpp) for the suite's scripts:
//   shopfacts               as shell assignments: eval "$("$FACTS")"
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
    if (argc != 1) {
        fprintf(stderr, "usage: shopfacts [--log WORDS|-]\n");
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
        {"PACING", PACING}, {"OUTPUT_FAILED", OUTPUT_FAILED}, {"BARBER_ORDINAL", BARBER_ORDINAL}, {"REORDERED_BACK", (int)REORDERED_BACK},
    };
    for (auto &n : numbers)
        printf("%s=%d\n", n.name, n.value);
    return 0;
}
