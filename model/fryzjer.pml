/*
 * The barber shop, for every interleaving: a model of src/fryzjer.hpp and
 * src/fryzjer.cpp, operation by operation. Each semaphore operation of the
 * program is one atomic step on a counter. The kernel's undo is kept per
 * process and member and applied when the process ends, never below 0.
 * Arrival times are not modelled: every client may arrive at any moment.
 *
 * Settings (spin -D...):
 *   N=6        clients
 *   DEATHS=1   how many clients may die (SIGKILL) in place of any step
 *   TIMING     both hand-overs that the program leaves to its sleeps:
 *     TIMING_HAIRCUT  a client in the chair gives its wake-up only once the
 *                     barber is back in its wait: the previous client's 3 s
 *                     in the chair (klient, sleep(3)) gave it that time
 *     TIMING_ARRIVAL  the parent's wait for the count of registered clients
 *                     begins only when every client has registered: the 2 s
 *                     after the last fork (main) gave the last one that time
 *   LIVENESS   compile the claim that every run ends (pan -a -f)
 *   ENTRY      compile the claim that the entry never blocks (DEATHS=0,
 *              and -DNOREDUCE for pan)
 *   Known faults the checks must catch: BUG_PLACE_FIRST (the place given
 *   back before the chair), BUG_FREE_FIRST (the position behind freed before
 *   the next is taken), BUG_WRONG_INDEX (the position just taken freed in
 *   place of the one behind), BUG_NO_UNDO (operations without SEM_UNDO),
 *   BUG_BLOCKING_ENTRY (a blocking decrement at the entry), BUG_NOWAIT_QUEUE
 *   (position 0 taken without waiting).
 *
 * Steps that only the parent's final wait can observe (the registration
 * count) and those that only print are folded into the next or previous
 * operation of the same client, which leaves every other process's view of
 * the run as it is: the registration into the entry (under TIMING_ARRIVAL
 * the parent looks at the count only once all have registered), the lines
 * into their operations, and the deregistration and the process's end into
 * its last operation (under TIMING_HAIRCUT nothing is left to undo then).
 *
 * Linux completes a blocked decrement in the call of the process whose
 * increment allows it. That matters for the wake-ups alone (every other
 * member's undo is balanced by the time a client ends normally): a wake-up
 * given while the barber waits is taken at once, and no later undo can take
 * it back. The model hands it over the same way; the other members'
 * waiters take their unit in a later step, which only adds interleavings.
 */
#ifndef N
#define N 6
#endif
#ifndef DEATHS
#define DEATHS 1
#endif
#ifdef TIMING
#define TIMING_HAIRCUT
#define TIMING_ARRIVAL
#endif

/* The four sets. */
byte poz[5] = 1;      /* SemPoczekalnia: queue positions, 1 while free; 4 is the chair */
byte miejsca = 5;     /* SemPojemnoscPoczekalni: free places */
byte budzik = 0;      /* SemGolibroda: wake-ups not yet taken */
byte procesy = 0;     /* SemProcesy: clients registered and not yet ended */
bool usuniete;        /* the parent has removed the sets (usunSemafory) */
bool czeka;           /* the barber is blocked in Wait0(SemGolibroda) */

/* The kernel's undo: per client and member, the opposite of its net change. */
short uPoz[N * 5];
short uMiejsca[N];
short uBudzik[N];
short uProcesy[N];

/* What the checks look at; the program has none of it. */
byte wsrodku;         /* clients inside: from entering until they let go of all they hold */
byte naFotelu;        /* clients holding the chair */
byte bilety;          /* how many took position 0: a client's ticket */
byte ostatniBilet;    /* the ticket of the client seated last */
byte weszli, doFotela, obsluzeni, odeslani, ciecia;
byte zmarli;          /* clients that died */
byte zmarliWDrodze;   /* ... neither served nor turned away */
byte zmarliPrzedFotelem; /* ... in, but not yet at the chair */
byte rejestracje;     /* clients past their registration step, or dead before it */
byte odeszli;         /* clients deregistered, or dead with their undo applied */
byte smierci = DEATHS;
bool koniec, golibrodaSkonczyl;

#ifdef BUG_NO_UNDO
#define UNDO(u, d) skip
#else
#define UNDO(u, d) u = u + d
#endif

/* The operations. Each fails once the set is removed, a blocked one too.
 * g: what the checks note in the same step; f: where a failure goes. */
#define P(s, u, g, f)   atomic { (s > 0 || usuniete) -> \
                          if :: usuniete -> goto f :: else -> s--; UNDO(u, 1); g fi }
#define V(s, u, g, f)   atomic { if :: usuniete -> goto f :: else -> s++; UNDO(u, -1); g fi }
#define NOWAIT(s, u, g, f) atomic { if :: usuniete || s == 0 -> goto f \
                          :: else -> s--; UNDO(u, 1); g fi }

/* A client may die (SIGKILL) in place of any step, blocked or not. */
#define STEP(op) if :: op :: atomic { smierci > 0 -> smierci--; zmarl = true }; goto konczy fi

/* Wait0(SemProcesy), which never blocks for a registered client; on
 * failure "c%d: Blad2!" */
#define DEREGISTER if :: !usuniete -> procesy--; UNDO(uProcesy[i], 1) :: else -> skip fi; odeszli++

/* A client that ends normally gave back all it took, and under
 * TIMING_HAIRCUT its wake-up went straight to the barber: its undo would
 * change nothing, so its end is no step of its own there. */
#ifdef TIMING_HAIRCUT
#define NORMAL_END goto wychodzi
#define NOTHING_TO_UNDO assert(budzik == 0 && uMiejsca[i] == 0 && uProcesy[i] == 0 && \
    uPoz[i * 5] == 0 && uPoz[i * 5 + 1] == 0 && uPoz[i * 5 + 2] == 0 && uPoz[i * 5 + 3] == 0 && \
    uPoz[i * 5 + 4] == 0)
#else
#define NORMAL_END goto konczy
#define NOTHING_TO_UNDO skip
#endif

/* The kernel's undo at a process's end, on a set that still exists. */
#define ODDAJ(s, u) if :: !usuniete && s + u > 0 -> s = s + u :: !usuniete && s + u <= 0 -> s = 0 \
                       :: else -> skip fi; u = 0

/* klient(numerKlienta), with the registration around it (main, child) */
proctype klient(byte i)
{
    byte k, bilet;
    bool wewnatrz, fotel, doszedl, zarejestrowany, skonczyl, zmarl;

    /* Signal0(SemProcesy); on failure "c%d: Blad 1!" */
#ifdef TIMING_ARRIVAL
#define REGISTER procesy++; UNDO(uProcesy[i], -1); rejestracje++; zarejestrowany = true;
#else
    STEP(V(procesy, uProcesy[i], rejestracje++; zarejestrowany = true, niezarejestrowany));
#define REGISTER
#endif

    /* NoWait0(SemPojemnoscPoczekalni); when it fails "Kurcze, pelna
     * poczekalnia, spadam", deregistration and the end */
#define TURNED_AWAY odeslani++; skonczyl = true; DEREGISTER; NORMAL_END
drzwi:
#ifdef BUG_BLOCKING_ENTRY
    STEP(atomic { (miejsca > 0 || usuniete) -> REGISTER
         if :: usuniete -> TURNED_AWAY
         :: else -> miejsca--; UNDO(uMiejsca[i], 1); wewnatrz = true; wsrodku++; weszli++;
                    assert(wsrodku <= 5) fi });
#else
    STEP(atomic { REGISTER
         if :: usuniete || miejsca == 0 -> TURNED_AWAY
         :: else -> miejsca--; UNDO(uMiejsca[i], 1); wewnatrz = true; wsrodku++; weszli++;
                    assert(wsrodku <= 5) fi });
#endif
    /* "Wszedlem i czekam w kolejce." */

    /* WaitID(SemPoczekalnia, 0); on failure "Blad 0!" */
#ifdef BUG_NOWAIT_QUEUE
    STEP(NOWAIT(poz[0], uPoz[i * 5], bilety++; bilet = bilety, wyrejestruj));
#else
    STEP(P(poz[0], uPoz[i * 5], bilety++; bilet = bilety, wyrejestruj));
#endif
    k = 1;
    do
    :: k <= 4 ->
#ifdef BUG_FREE_FIRST
        STEP(V(poz[k - 1], uPoz[i * 5 + k - 1], skip, wyrejestruj));
#endif
        /* WaitID(SemPoczekalnia, numer_w_kolejce); on failure "Blad 1!" */
        STEP(P(poz[k], uPoz[i * 5 + k],
               if
               :: k == 4 ->
                  fotel = true; doszedl = true; naFotelu++; doFotela++;
                  assert(naFotelu <= 1);
                  assert(bilet > ostatniBilet); /* nobody overtakes in the queue */
                  ostatniBilet = bilet
               :: else -> skip
               fi, wyrejestruj));
#if defined(BUG_WRONG_INDEX)
        STEP(V(poz[k], uPoz[i * 5 + k], assert(poz[k] <= 1), wyrejestruj));
#elif !defined(BUG_FREE_FIRST)
        /* SignalID(SemPoczekalnia, numer_w_kolejce - 1); on failure "Blad 2!" */
        STEP(V(poz[k - 1], uPoz[i * 5 + k - 1], assert(poz[k - 1] <= 1), wyrejestruj));
#endif
        k++
    :: else -> break
    od;
    /* "Doszedlem do Fryzjera . Moja kolej!" */

#ifdef TIMING_HAIRCUT
#define BARBER_BACK (czeka || usuniete) ->
/* The barber prints and is back in its wait before anyone looks again. */
#define HAND_OVER assert(ciecia < doFotela)
#else
#define BARBER_BACK
#define HAND_OVER czeka = false
#endif
    /* Signal0(SemGolibroda), result not examined: handed to the barber at
     * once if it waits */
    STEP(atomic { BARBER_BACK
        if
        :: usuniete -> skip
        :: !usuniete && czeka -> HAND_OVER; ciecia++; UNDO(uBudzik[i], -1)
        :: !usuniete && !czeka -> budzik++; UNDO(uBudzik[i], -1)
        fi
    });
    /* sleep(3), "Dziekuje, do widzenia!" */
#define SERVED obsluzeni++; skonczyl = true

#ifdef BUG_PLACE_FIRST
    STEP(V(miejsca, uMiejsca[i], SERVED, wyrejestruj));
    STEP(V(poz[4], uPoz[i * 5 + 4], assert(poz[4] <= 1); naFotelu--; fotel = false;
           wsrodku--; wewnatrz = false; DEREGISTER, wyrejestruj));
#else
    /* SignalID(SemPoczekalnia, 4); on failure "Blad 3!" */
    STEP(V(poz[4], uPoz[i * 5 + 4], SERVED; assert(poz[4] <= 1); naFotelu--; fotel = false,
           wyrejestruj));
    /* Signal0(SemPojemnoscPoczekalni), result not examined; then
     * deregistration and the end */
    STEP(V(miejsca, uMiejsca[i], wsrodku--; wewnatrz = false; DEREGISTER; NOTHING_TO_UNDO,
           wyrejestruj));
#endif
    NORMAL_END;
wyrejestruj:
    STEP(atomic { DEREGISTER });
    goto konczy;
niezarejestrowany:
    rejestracje++;
konczy:
    /* The process ends (or dies): the kernel applies its undo. */
    atomic {
        if
        :: zmarl ->
            zmarli++;
            odeszli++;
            if :: !zarejestrowany -> rejestracje++ :: else -> skip fi;
            if :: !skonczyl -> zmarliWDrodze++ :: else -> skip fi;
            if :: wewnatrz && !doszedl -> zmarliPrzedFotelem++ :: else -> skip fi;
            if :: fotel -> naFotelu-- :: else -> skip fi;
            if :: wewnatrz -> wsrodku-- :: else -> skip fi
        :: else -> skip
        fi;
        k = 0;
        do
        :: k < 5 -> ODDAJ(poz[k], uPoz[i * 5 + k]); assert(usuniete || poz[k] <= 1); k++
        :: else -> break
        od;
        ODDAJ(miejsca, uMiejsca[i]);
        ODDAJ(budzik, uBudzik[i]);
        ODDAJ(procesy, uProcesy[i])
    };
wychodzi:
    /* An ended process's locals stay in the state: cleared, so that runs
     * differing only in them are one state. */
    k = 0; bilet = 0; wewnatrz = false; fotel = false; doszedl = false;
    zarejestrowany = false; skonczyl = false; zmarl = false
}

/* Golibroda: take a wake-up, print, again; ends when its set is removed. */
active proctype golibroda()
{
    do
    :: /* Wait0(SemGolibroda) */
       atomic {
           if
           :: usuniete -> break
           :: !usuniete && budzik > 0 -> budzik--; ciecia++
           :: !usuniete && budzik == 0 ->
              czeka = true;
              (!czeka || usuniete);           /* handed a wake-up, or the set went */
              if :: czeka -> break :: else -> skip fi
           fi
       };
       /* "Fryzjer: Koniec drzemki, do dziela!" */
       assert(ciecia <= doFotela)             /* never more than clients seated */
    od;
    golibrodaSkonczyl = true
}

/* main, parent: fork every client (each may then arrive at any moment),
 * wait until no client is registered, remove the sets. */
init
{
    byte j;
    atomic {
        j = 0;
        do
        :: j < N -> run klient(j); j++
        :: else -> break
        od
    }
#ifdef TIMING_ARRIVAL
    rejestracje == N;
#endif
    /* WaitNull0(SemProcesy) */
    procesy == 0;
    /* What the shop must show when the parent tears it down. */
    assert(odeszli == N);                     /* every client done with it */
    assert(obsluzeni + odeslani + zmarliWDrodze == N); /* served plus turned away */
    assert(weszli == doFotela + zmarliPrzedFotelem);   /* whoever got in reached the chair */
    assert(zmarli > 0 || (ciecia == doFotela && budzik == 0)); /* the barber took every wake-up */
    /* usunSemafory */
    usuniete = true;
    koniec = true
}

#ifdef LIVENESS
/* Under weak fairness every run ends, the barber's loop too. */
ltl ends { <> (koniec && golibrodaSkonczyl) }
#endif

#ifdef ENTRY
/* A client at the door is never blocked there: it gets in or is turned
 * away at once. (pid 2 is the first client; any client may be the one who
 * finds the shop full.) */
ltl entry { [] (!(klient[2]@drzwi) || enabled(2)) }
#endif
