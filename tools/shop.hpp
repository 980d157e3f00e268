// The shop's facts (src/sklep.hpp, where the program takes them from) by
// the names the tools, the harness and the tests read.
#ifndef FRYZJER_SHOP_HPP
#define FRYZJER_SHOP_HPP

#include "../src/sklep.hpp"

// A client's lines are "N: " and the text; the barber's and the driver's
// are the text alone.
const char *const TEXT_TURNED_AWAY = TEKST_KURCZE;
const char *const TEXT_CAME_IN = TEKST_WSZEDLEM;
const char *const TEXT_IN_CHAIR = TEKST_DOSZEDLEM;
const char *const TEXT_LEFT = TEKST_DZIEKUJE;
const char *const TEXT_BARBER = TEKST_FRYZJER;

// A client's error lines ("N: " and the text), by the step that failed:
// taking position 0, the next position, freeing the one behind, the chair.
const char *const TEXT_CLIENT_FAILED[] = {TEKST_BLAD_0, TEKST_BLAD_1, TEKST_BLAD_2, TEKST_BLAD_3};
// A child's own lines ("cO: " and the text, O its ordinal, below): its registration failed, its deregistration failed.
const char *const TEXT_REGISTER_FAILED = TEKST_REJESTRACJA;
const char *const TEXT_DEREGISTER_FAILED = TEKST_WYREJESTROWANIE;

// The driver's error lines, in the order of the steps that print them.
const char *const TEXT_CREATE_FAILED = TEKST_TWORZENIE;
const char *const TEXT_FORK_FAILED = TEKST_PODPROCESY;
const char *const TEXT_WAIT_FAILED = TEKST_OCZEKIWANIE;
const char *const TEXT_REMOVE_FAILED = TEKST_USUWANIE;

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
// arrival to the last, and those inside then. Of CLIENTS clients, served.
inline long expected_served(long clients)
{
    if (HAIRCUT <= PAUSE)
        return clients;
    long served = PLACES + (clients - FIRST_BURST) * PAUSE / HAIRCUT;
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
