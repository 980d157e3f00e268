// The shop's facts (src/sklep.hpp, where the program takes them from) by
// the names the tools, the harness and the tests read.
#ifndef FRYZJER_SHOP_HPP
#define FRYZJER_SHOP_HPP

#include "../src/sklep.hpp"

// What a line of the log tells.
enum LineKind {
    TURNED_AWAY,  // "N: " TEXT_TURNED_AWAY
    CAME_IN,      // "N: " TEXT_CAME_IN
    IN_CHAIR,     // "N: " TEXT_IN_CHAIR
    LEFT,         // "N: " TEXT_LEFT
    BARBER,       // TEXT_BARBER
    CLIENT_ERROR, // "N: " TEXT_CLIENT_FAILED[step]
    CHILD_ERROR,  // "cO: " and a child's own line (O: the ordinal, client + 1)
    PARENT_ERROR, // the driver's own lines
    UNKNOWN,
};

// The driver's steps, in the order in which they may fail.
enum DriverStep : unsigned char { CREATING, FORKING, WAITING, REMOVING };

// Every line of the shop, once: X(name, text, kind, step). The step tells
// error lines of one kind apart: a client's by the step that failed
// (taking position 0, the next position, freeing the one behind, the
// chair), a child's (its registration, its deregistration), the driver's
// by DriverStep. The tools, the harness and the scripts (by the names,
// through shopfacts) all read the lines from here.
#define FRYZJER_TEXTS(X)                                              \
    X(TEXT_TURNED_AWAY, TEKST_KURCZE, TURNED_AWAY, 0)                 \
    X(TEXT_CAME_IN, TEKST_WSZEDLEM, CAME_IN, 0)                       \
    X(TEXT_IN_CHAIR, TEKST_DOSZEDLEM, IN_CHAIR, 0)                    \
    X(TEXT_LEFT, TEKST_DZIEKUJE, LEFT, 0)                             \
    X(TEXT_BARBER, TEKST_FRYZJER, BARBER, 0)                          \
    X(TEXT_CLIENT_FAILED_0, TEKST_BLAD_0, CLIENT_ERROR, 0)            \
    X(TEXT_CLIENT_FAILED_1, TEKST_BLAD_1, CLIENT_ERROR, 1)            \
    X(TEXT_CLIENT_FAILED_2, TEKST_BLAD_2, CLIENT_ERROR, 2)            \
    X(TEXT_CLIENT_FAILED_3, TEKST_BLAD_3, CLIENT_ERROR, 3)            \
    X(TEXT_REGISTER_FAILED, TEKST_REJESTRACJA, CHILD_ERROR, 0)        \
    X(TEXT_DEREGISTER_FAILED, TEKST_WYREJESTROWANIE, CHILD_ERROR, 1)  \
    X(TEXT_CREATE_FAILED, TEKST_TWORZENIE, PARENT_ERROR, CREATING)    \
    X(TEXT_FORK_FAILED, TEKST_PODPROCESY, PARENT_ERROR, FORKING)      \
    X(TEXT_WAIT_FAILED, TEKST_OCZEKIWANIE, PARENT_ERROR, WAITING)     \
    X(TEXT_REMOVE_FAILED, TEKST_USUWANIE, PARENT_ERROR, REMOVING)

#define FRYZJER_TEXT_NAME(name, text, kind, step) const char *const name = text;
FRYZJER_TEXTS(FRYZJER_TEXT_NAME)
#undef FRYZJER_TEXT_NAME

struct ShopText {
    const char *name, *text;
    unsigned size; // of the text, without its "N: " or "cO: "
    LineKind kind;
    int step;
};
#define FRYZJER_TEXT_ROW(name, text, kind, step) {#name, text, sizeof text - 1, kind, step},
constexpr ShopText TEXTS[] = {FRYZJER_TEXTS(FRYZJER_TEXT_ROW)};
#undef FRYZJER_TEXT_ROW
const int NTEXTS = sizeof TEXTS / sizeof TEXTS[0];

// Whose a line is, which says what stands before its text.
enum Writer { A_CLIENT, A_CHILD, THE_BARBER_OR_DRIVER };
constexpr Writer writer(LineKind k)
{
    return k == CHILD_ERROR ? A_CHILD : k == BARBER || k == PARENT_ERROR ? THE_BARBER_OR_DRIVER : A_CLIENT;
}
// "N: " before a client's text, "cO: " before a child's own, nothing else.
constexpr const char *text_prefix(LineKind k)
{
    return writer(k) == A_CLIENT ? "N: " : writer(k) == A_CHILD ? "cO: " : "";
}

// The line of that kind and step; nullptr where there is none.
constexpr const ShopText *shop_text(LineKind kind, int step = 0)
{
    // A loop, not std::find_if, which is no constexpr before C++20.
    for (const ShopText &t : TEXTS)
        // cppcheck-suppress useStlAlgorithm
        if (t.kind == kind && t.step == step)
            return &t;
    return nullptr;
}

// A client's error lines by the step that failed.
const char *const TEXT_CLIENT_FAILED[] = {TEXT_CLIENT_FAILED_0, TEXT_CLIENT_FAILED_1, TEXT_CLIENT_FAILED_2,
                                          TEXT_CLIENT_FAILED_3};

// A line is told by its writer's prefix and then its whole text, so two
// lines of one writer never share a text; and a line with no prefix cannot
// begin with what a client's or a child's does (a digit, or "c" and one).
constexpr bool same_text(const char *a, const char *b)
{
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}
constexpr bool texts_told_apart()
{
    for (int i = 0; i < NTEXTS; i++) {
        const char *t = TEXTS[i].text;
        if (!*t)
            return false;
        if (writer(TEXTS[i].kind) == THE_BARBER_OR_DRIVER &&
            ((t[0] >= '0' && t[0] <= '9') || (t[0] == 'c' && t[1] >= '0' && t[1] <= '9')))
            return false;
        for (int j = 0; j < i; j++)
            if (writer(TEXTS[i].kind) == writer(TEXTS[j].kind) && same_text(t, TEXTS[j].text))
                return false;
    }
    return true;
}
static_assert(texts_told_apart(), "every line of the shop told apart from the others by its text");

// A child's ordinal: how many children the parent had asked for when it
// forked it. The barber is the first; client N is N + 1. The parent itself
// is 0 where a call trace numbers its processes.
const int PARENT_ORDINAL = 0;
const int BARBER_ORDINAL = GOLIBRODA_PORZADKOWY;
inline long client_ordinal(long client) { return client + BARBER_ORDINAL; }
inline long ordinal_client(long ordinal) { return ordinal - BARBER_ORDINAL; }

// A child that cannot write its line ends with this status plus the errno,
// which the parent names as it ends the run.
const int OUTPUT_FAILED = BLAD_WYJSCIA;

const int CLIENTS = KLIENCI;      // clients a run forks, after the barber
const int PLACES = MIEJSCA;       // places inside, the chair included
const int POSITIONS = POZYCJE;    // queue positions, the chair the last
const int CHAIR = POZYCJE - 1;    // the queue position that is the chair
const int FIRST_BURST = NA_START; // forks before the first pause; their order is the scheduler's
const int PAUSE = PRZERWA;        // seconds between arrivals after the first burst
const int HAIRCUT = STRZYZENIE;   // seconds in the chair
// Seconds the parent spends pausing in a whole run: a pause after each fork
// past the first burst, the last client's included.
const int PACING = (CLIENTS + 1 - FIRST_BURST) * PAUSE;

// The shop's own timing: the first burst at once, then an arrival each
// pause, and the barber never idle once the queue is long (a haircut lasts
// longer than a pause), so about one served a haircut from the first
// arrival to the last, and those inside then. Of CLIENTS clients, served,
// in this shop or one of other numbers.
inline long expected_served(long clients, int places = PLACES, int first_burst = FIRST_BURST,
                            int pause = PAUSE, int haircut = HAIRCUT)
{
    if (haircut <= pause)
        return clients;
    long served = places + (clients - first_burst) * pause / haircut;
    return served < clients ? served : clients;
}

// The sets, by the order they are made in (a trace numbers them so, from
// 1): the program's global, its members and their start value.
struct SetFact {
    const char *global;
    int members, start;
};
#define FRYZJER_SET_FACT(global, members, start) {#global, members, start},
const SetFact SETS[] = {ZESTAWY(FRYZJER_SET_FACT)};
#undef FRYZJER_SET_FACT
const int NSETS = sizeof SETS / sizeof SETS[0];
enum SetOrder {
#define FRYZJER_SET_ORDER(global, members, start) SET_##global,
    ZESTAWY(FRYZJER_SET_ORDER)
#undef FRYZJER_SET_ORDER
};
// The order the driver removes them in, by their order of creation.
const int REMOVAL[] = {
#define FRYZJER_SET_REMOVED(global) SET_##global,
    USUWANIE(FRYZJER_SET_REMOVED)
#undef FRYZJER_SET_REMOVED
};
static_assert(sizeof REMOVAL / sizeof REMOVAL[0] == NSETS, "every set removed once");

#endif
