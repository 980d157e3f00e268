// The shop's facts (tools/shop.hpp) for the suite's scripts:
//   shopfacts               as shell assignments: eval "$("$FACTS")"
//   shopfacts --log WORDS   the log the short words stand for, a line each
//                           (the words: log_words.hpp; "-": read them
//                           from standard input)
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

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
    const struct { const char *name; const char *text; } texts[] = {
        {"TEXT_TURNED_AWAY", TEXT_TURNED_AWAY}, {"TEXT_CAME_IN", TEXT_CAME_IN},
        {"TEXT_IN_CHAIR", TEXT_IN_CHAIR},       {"TEXT_LEFT", TEXT_LEFT},
        {"TEXT_BARBER", TEXT_BARBER},           {"TEXT_CREATE_FAILED", TEXT_CREATE_FAILED},
        {"TEXT_FORK_FAILED", TEXT_FORK_FAILED}, {"TEXT_WAIT_FAILED", TEXT_WAIT_FAILED},
        {"TEXT_REMOVE_FAILED", TEXT_REMOVE_FAILED}, {"TEXT_REGISTER_FAILED", TEXT_REGISTER_FAILED},
        {"TEXT_DEREGISTER_FAILED", TEXT_DEREGISTER_FAILED},
    };
    for (auto &t : texts)
        printf("%s=%s\n", t.name, quoted(t.text).c_str());
    for (int i = 0; i < 4; i++)
        printf("TEXT_CLIENT_FAILED_%d=%s\n", i, quoted(TEXT_CLIENT_FAILED[i]).c_str());
    const struct { const char *name; int value; } numbers[] = {
        {"CLIENTS", CLIENTS}, {"PLACES", PLACES},   {"CHAIR", CHAIR},
        {"FIRST_BURST", FIRST_BURST}, {"PAUSE", PAUSE}, {"HAIRCUT", HAIRCUT},
        {"PACING", PACING}, {"OUTPUT_FAILED", OUTPUT_FAILED}, {"REORDERED_BACK", (int)REORDERED_BACK},
    };
    for (auto &n : numbers)
        printf("%s=%d\n", n.name, n.value);
    return 0;
}
