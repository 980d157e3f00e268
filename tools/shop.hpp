// The shop's facts as the program fixes them: its texts and its numbers.
// The tools, the harness and the tests read them here; the program keeps
// its own, and the call-trace check holds it to these.
#ifndef FRYZJER_SHOP_HPP
#define FRYZJER_SHOP_HPP

// A client's lines are "N: " and the text; the barber's and the driver's
// are the text alone.
const char *const TEXT_TURNED_AWAY = "Kurcze, pelna poczekalnia, spadam :nie wszedl";
const char *const TEXT_CAME_IN = "Wszedlem i czekam w kolejce.       :w kolejce";
const char *const TEXT_IN_CHAIR = "Doszedlem do Fryzjera . Moja kolej!:bede obcinany";
const char *const TEXT_LEFT = "Dziekuje, do widzenia!            :juz po obcieciu ";
const char *const TEXT_BARBER = "Fryzjer: Koniec drzemki, do dziela!  :wlasnie obcinam";

// A client's error lines ("N: " and the text), by the step that failed:
// taking position 0, the next position, freeing the one behind, the chair.
const char *const TEXT_CLIENT_FAILED[] = {"Blad 0!", "Blad 1!", "Blad 2!", "Blad 3!"};
// A child's own lines ("cO: " and the text, O its ordinal, below): its registration failed, its deregistration failed.
const char *const TEXT_REGISTER_FAILED = "Blad 1!";
const char *const TEXT_DEREGISTER_FAILED = "Blad2!";

// The driver's error lines, in the order of the steps that print them.
const char *const TEXT_CREATE_FAILED = "Blad podczas tworzenia semaforow!";
const char *const TEXT_FORK_FAILED = "Blad podczas tworzenia podprocesow!";
const char *const TEXT_WAIT_FAILED = "Blad przy oczekiwanie na procesy klientow!";
const char *const TEXT_REMOVE_FAILED = "Blad podczas usuwania semaforow!";

// A child's ordinal: how many children the parent had asked for when it
// forked it. The barber is the first; client N is N + 1. The parent itself
// is 0 where a call trace numbers its processes.
const int PARENT_ORDINAL = 0;
const int BARBER_ORDINAL = 1;
inline long client_ordinal(long client) { return client + 1; }
inline long ordinal_client(long ordinal) { return ordinal - 1; }

// A child that cannot write its line ends with this status plus the errno,
// which the parent names as it ends the run.
const int OUTPUT_FAILED = 64;

const int CLIENTS = 1000;  // clients a run forks, after the barber
const int PLACES = 5;      // places inside, the chair included
const int CHAIR = 4;       // the queue position that is the chair
const int FIRST_BURST = 6; // forks before the first pause; their order is the scheduler's
const int PAUSE = 2;       // seconds between arrivals after the first burst
const int HAIRCUT = 3;     // seconds in the chair
// Seconds the parent spends pausing in a whole run: a pause after each fork
// past the first burst, the last client's included.
const int PACING = (CLIENTS + 1 - FIRST_BURST) * PAUSE;

#endif
