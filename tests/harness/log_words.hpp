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

#include <sstream>
#include <string>
#include <vector>

#include "shop.hpp"

// The line the word W stands for.
inline std::string log_line(const std::string &w)
{
    if (w == "B")
        return TEXT_BARBER;
    if (w == "P")
        return TEXT_REMOVE_FAILED;
    if (w == "Pc")
        return TEXT_CREATE_FAILED;
    if (w == "Pf")
        return TEXT_FORK_FAILED;
    if (w == "Pw")
        return TEXT_WAIT_FAILED;
    std::string n = w.substr(0, w.size() - 1);
    if (w.size() < 2 || n.find_first_not_of("0123456789") != std::string::npos)
        return w;
    switch (w.back()) {
    case 'i': return n + ": " + TEXT_CAME_IN;
    case 'c': return n + ": " + TEXT_IN_CHAIR;
    case 'l': return n + ": " + TEXT_LEFT;
    case 't': return n + ": " + TEXT_TURNED_AWAY;
    case 'e': return n + ": " + TEXT_CLIENT_FAILED[1];
    case 'r': // past what a long holds: no client's number
        return n.size() > 18 ? w : "c" + std::to_string(client_ordinal(std::stol(n))) + ": " + TEXT_DEREGISTER_FAILED;
    default: return w;
    }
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
