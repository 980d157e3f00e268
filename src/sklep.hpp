// The shop's facts, each written once: its numbers, its lines and its sets.
// The program is made of them; the tools, the tests, the model's settings
// and the manual pages read them from here (tools/shop.hpp names them for
// the tools). An experiment (three places, a four-second haircut) is an
// edit of this file alone.
#ifndef FRYZJER_SKLEP_HPP
#define FRYZJER_SKLEP_HPP

// The numbers.
static const int KLIENCI = 1000;  // clients, numbered 1 to KLIENCI
static const int NA_START = 6;    // clients forked at once with the barber
static const int PRZERWA = 2;     // seconds between later arrivals
static const int STRZYZENIE = 3;  // seconds in the chair
static const int MIEJSCA = 5;     // places in the shop, the chair included
static const int POZYCJE = 5;     // queue positions; the last is the chair

// The queue is walked hand over hand up to the chair, which a client holds
// with its place: the places cover the queue, and a queue of one position
// would be the chair alone, with nobody waiting for it.
static_assert(POZYCJE >= 2, "a queue ends in the chair, with a position before it");
static_assert(MIEJSCA >= 1 && NA_START >= 1 && KLIENCI >= NA_START, "a shop with room and clients");
static_assert(PRZERWA >= 1 && STRZYZENIE >= 1, "whole seconds");

// A client's lines are "N: " and the text; the barber's and the driver's
// are the text alone.
#define TEKST_KURCZE "Kurcze, pelna poczekalnia, spadam :nie wszedl"
#define TEKST_WSZEDLEM "Wszedlem i czekam w kolejce.       :w kolejce"
#define TEKST_DOSZEDLEM "Doszedlem do Fryzjera . Moja kolej!:bede obcinany"
#define TEKST_DZIEKUJE "Dziekuje, do widzenia!            :juz po obcieciu "
#define TEKST_FRYZJER "Fryzjer: Koniec drzemki, do dziela!  :wlasnie obcinam"

// A client's error lines ("N: " and the text), by the step that failed:
// taking position 0, the next position, freeing the one behind, the chair.
#define TEKST_BLAD_0 "Blad 0!"
#define TEKST_BLAD_1 "Blad 1!"
#define TEKST_BLAD_2 "Blad 2!"
#define TEKST_BLAD_3 "Blad 3!"
// A child's own lines ("cO: " and the text, O its ordinal): its
// registration failed, its deregistration failed.
#define TEKST_REJESTRACJA "Blad 1!"
#define TEKST_WYREJESTROWANIE "Blad2!"

// The driver's error lines, in the order of the steps that print them.
#define TEKST_TWORZENIE "Blad podczas tworzenia semaforow!"
#define TEKST_PODPROCESY "Blad podczas tworzenia podprocesow!"
#define TEKST_OCZEKIWANIE "Blad przy oczekiwanie na procesy klientow!"
#define TEKST_USUWANIE "Blad podczas usuwania semaforow!"

// The children: the ordinal is how many children the parent had asked for
// when it forked one. The first is the barber; client N is N + 1.
static const int GOLIBRODA_PORZADKOWY = 1;
// A child that cannot write its line ends with this status plus the errno:
// the parent, which alone ends the run, names the error from it.
static const int BLAD_WYJSCIA = 64;

// The four sets, in the order they are made: the global, its members and
// every member's start value. X(global, members, start).
#define ZESTAWY(X)                            \
    X(SemPoczekalnia, POZYCJE, 1)             \
    X(SemPojemnoscPoczekalni, 1, MIEJSCA)     \
    X(SemGolibroda, 1, 0)                     \
    X(SemProcesy, 1, 0)
// The order the driver removes them in.
#define USUWANIE(X) X(SemProcesy) X(SemPoczekalnia) X(SemGolibroda) X(SemPojemnoscPoczekalni)

#endif
