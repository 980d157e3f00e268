// The log a test builds, in short words, one word a line:
//   "3i"  client 3 came in          "3c"  client 3 reached the chair
//   "3l"  client 3 left             "3t"  client 3 was turned away
//   "3e"  client 3's error line "3: Blad 1!" (its next position failed)
//   "3r"  client 3's child line "c4: Blad2!" (its deregistration failed)
//   "B"   the barber's line         "P"   the driver's line that it could
//                                         not remove the sets
//   "Pc", "Pf", "Pw"  the driver's lines that it could not create the
//         sets, that a fork failed, that its wait for the clients failed
// The number is the client's, digits only and as written (a leading zero
// stays; a child's line has the client's ordinal); any other word, "x3i"
// or "i" or "hello", is a line of its own.
// The texts are the shop's own (shop.hpp); the check's unit tests read the
// lines here, the scripts through `shopfacts --log "WORDS"`.
#ifndef LOG_WORDS_HPP
#define LOG_WORDS_HPP

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shop.hpp"

// The line the word W stands for.
inline std::string log_line(const std::string &w)
{
    // The barber's and the driver's words, and a client's last letter: the
    // kind of line and its step.
    const struct { const char *word; LineKind kind; int step; } alone[] = {
        {"B", BARBER, 0},
        {"P", PARENT_ERROR, REMOVING},
        {"Pc", PARENT_ERROR, CREATING},
        {"Pf", PARENT_ERROR, FORKING},
        {"Pw", PARENT_ERROR, WAITING},
    };
    const struct { char letter; LineKind kind; int step; } of_client[] = {
        {'i', CAME_IN, 0}, {'c', IN_CHAIR, 0}, {'l', LEFT, 0}, {'t', TURNED_AWAY, 0},
        {'e', CLIENT_ERROR, 1}, {'r', CHILD_ERROR, 1},
    };
    auto a = std::find_if(std::begin(alone), std::end(alone), [&](const auto &x) { return w == x.word; });
    if (a != std::end(alone))
        return shop_text(a->kind, a->step)->text;
    std::string n = w.substr(0, w.size() - 1);
    if (w.size() < 2 || n.find_first_not_of("0123456789") != std::string::npos)
        return w;
    for (auto &c : of_client) {
        if (w.back() != c.letter)
            continue;
        const char *text = shop_text(c.kind, c.step)->text;
        if (c.kind != CHILD_ERROR)
            return n + ": " + text;
        // Past what a long holds: no client's number.
        return n.size() > 18 ? w : "c" + std::to_string(client_ordinal(std::stol(n))) + ": " + text;
    }
    return w;
}

// The lines of the words WORDS, split at blanks.
inline std::vector<std::string> log_lines(const std::string &words)
{
    std::vector<std::string> out;
    std::istringstream in(words);
    std::string w;
    while (in >> w)
        out.push_back(log_line(w));
    return out;
}

#endif
