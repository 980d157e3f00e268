// man_facts IN OUT: the manual page IN with its strings of the shop's facts
// (".ds NAME value" lines of the names below) written from the facts
// themselves, as OUT. The pages in man/ read as they are; the build
// installs what this makes of them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "shop.hpp"

namespace {

// The run's seconds rounded: a whole run's pauses, and the same a hundred
// times faster (fryzjer-fast's default).
long rounded(long n, long by) { return (n + by / 2) / by; }

struct Fact {
    const char *name;
    std::string value;
};

const Fact FACTS[] = {
    {"klienci", std::to_string(CLIENTS)},
    {"dzieci", std::to_string(CLIENTS + 1)},
    {"na-start", std::to_string(FIRST_BURST)},
    {"przerwa", std::to_string(PAUSE)},
    {"strzyzenie", std::to_string(HAIRCUT)},
    {"miejsca", std::to_string(PLACES)},
    {"pozycje", std::to_string(POSITIONS)},
    {"pauzy", std::to_string(CLIENTS + 1 - FIRST_BURST)},
    {"minuty", std::to_string(rounded(PACING, 60))},
    {"szybko", std::to_string(rounded(PACING, 100))},
    {"obsluzeni", std::to_string(expected_served(CLIENTS))},
    {"odeslani", std::to_string(CLIENTS - expected_served(CLIENTS))},
    {"tekst-wszedlem", TEXT_CAME_IN},
    {"tekst-kurcze", TEXT_TURNED_AWAY},
    {"tekst-doszedlem", TEXT_IN_CHAIR},
    {"tekst-fryzjer", TEXT_BARBER},
    {"tekst-dziekuje", TEXT_LEFT},
    {"tekst-blad-0", TEXT_CLIENT_FAILED[0]},
    {"tekst-blad-1", TEXT_CLIENT_FAILED[1]},
    {"tekst-blad-2", TEXT_CLIENT_FAILED[2]},
    {"tekst-blad-3", TEXT_CLIENT_FAILED[3]},
    {"tekst-rejestracja", TEXT_REGISTER_FAILED},
    {"tekst-wyrejestrowanie", TEXT_DEREGISTER_FAILED},
    {"tekst-tworzenie", TEXT_CREATE_FAILED},
    {"tekst-podprocesy", TEXT_FORK_FAILED},
    {"tekst-oczekiwanie", TEXT_WAIT_FAILED},
    {"tekst-usuwanie", TEXT_REMOVE_FAILED},
};

// A text as roff prints it: a backslash escaped, and a trailing blank kept
// by a zero-width character after it.
std::string roff(const std::string &text)
{
    std::string r;
    for (char c : text)
        r += c == '\\' ? std::string("\\e") : std::string(1, c);
    if (!r.empty() && r.back() == ' ')
        r += "\\&";
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: man_facts IN OUT\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        fprintf(stderr, "man_facts: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    std::string page, line;
    int c;
    while ((c = fgetc(in)) != EOF) {
        line += (char)c;
        if (c != '\n')
            continue;
        for (const Fact &f : FACTS) {
            std::string head = std::string(".ds ") + f.name + " ";
            if (line.compare(0, head.size(), head) == 0)
                line = head + roff(f.value) + "\n";
        }
        page += line;
        line.clear();
    }
    page += line;
    fclose(in);
    FILE *out = fopen(argv[2], "w");
    if (!out || fputs(page.c_str(), out) < 0 || fclose(out) != 0) {
        fprintf(stderr, "man_facts: %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    return 0;
}
