/*
 * The barber shop, for every interleaving: a model of src/fryzjer.hpp and
 * src/fryzjer.cpp, operation by operation. Each semaphore operation of the
 * program is one atomic step on a counter. The kernel's undo is kept per
 * process and member and applied when the process ends, never below 0.
 * Arrival times are not modelled: every client may arrive at any moment.
 * model/README.md says what each check proves.
 *
 * Settings (spin -D...):
 *   N=6        clients
 *   DEATHS=1   how many clients may die (SIGKILL) in place of any step
 *   TIMING     both hand-overs that the program leaves to its sleeps:
 *     TIMING_HAIRCUT  a client's haircut (klient, sleep(3)) ends only once
 *                     the barber is back in its wait, or has ended: the 3 s
 *                     give the barber that time
 *     TIMING_ARRIVAL  the parent's wait for the count of registered clients
 *                     begins only when every client has registered: the 2 s
 *                     after the last fork (main) gave the last one that time
 *   INTERRUPT  the parent may remove the sets at any moment after forking
 *              (przerwij), and then dies
 *   EINTR=n    up to n times, the barber's blocked wait is woken without
 *              being performed and is made again (operacja repeats it)
 *   OWN_ONLY   excuse a lost wake-up only if the undo of the dead client
 *              that gave it took it back (see odsloniety below)
 *   LIVENESS   compile the claim that every run ends (pan -a -f)
 *   ENTRY      compile the claim that the entry never blocks (DEATHS=0,
 *              and -DNOREDUCE for pan)
 *   COVER_*    an assertion that fails where a state is reached, to show
 *              that a check reaches it at all
 *   BUG_*      known faults the checks must reject; each is described
 *              where it changes the model
 *
 * Folds: a step that no other process can observe is merged into a
 * neighbouring operation of the same process. The printed lines are merged
 * into their operations; the barber's line is a step of its own, as the
 * haircut waits for it. Without INTERRUPT the registration is merged into
 * the entry (under TIMING_ARRIVAL the parent reads the count only once all
 * have registered) and the deregistration into the client's last operation
 * (nothing else reads the count, and the sets stay until it is 0). Under
 * TIMING_HAIRCUT, with no deaths, no EINTR and no INTERRUPT, a client's
 * normal end is merged into its last operation too: from the first haircut
 * on the barber is back in its wait before any chair is freed, so every
 * later wake-up is handed to it at once and the one thing the end's undo
 * could take, a waiting wake-up, is never there; the model asserts it at
 * that point.
 *
 * Linux completes a blocked decrement in the call of the process whose
 * increment allows it. That matters for the wake-ups alone (every other
 * member's undo is balanced by the time a client ends normally): a wake-up
 * given while the barber waits is taken at once, and no later undo can take
 * it back. The model hands it over the same way; the other members'
 * waiters take their unit in a later step, in any order, which only adds
 * interleavings. For the same reason only the barber's wait has a state of
 * being blocked: a client's or the parent's wait woken by EINTR and made
 * again is no step of the model.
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
/* BUG_NO_SLEEP: the haircut's sleep dropped */
#if defined(TIMING_HAIRCUT) && !defined(BUG_NO_SLEEP)
#define HAIRCUT_WAITS
#endif
#if defined(TIMING_ARRIVAL) && !defined(INTERRUPT)
#define FOLD_REGISTER
#endif
#ifndef INTERRUPT
#define FOLD_DEREGISTER
#endif
#if defined(HAIRCUT_WAITS) && !defined(EINTR) && !defined(INTERRUPT) && DEATHS == 0
#define FOLD_END
#endif

/* BUG_FOUR_PLACES: a shop of four places */
#ifdef BUG_FOUR_PLACES
#define MIEJSCA 4
#else
#define MIEJSCA 5
#endif

/* The four sets, and whether each is removed yet. */
byte poz[5] = 1;      /* SemPoczekalnia: queue positions, 1 while free; 4 is the chair */
byte miejsca = MIEJSCA; /* SemPojemnoscPoczekalni: free places */
byte budzik = 0;      /* SemGolibroda: wake-ups not yet taken */
byte procesy = 0;     /* SemProcesy: clients registered and not yet ended */
bool usunP, usunK, usunG, usunM; /* SemProcesy, SemPoczekalnia, SemGolibroda, SemPojemnoscPoczekalni removed */
bool czeka;           /* the barber is blocked in Wait0(SemGolibroda) */
#ifdef EINTR
byte przerwy = EINTR; /* spurious wakes still to come */
#endif

/* The kernel's undo: per client and member, the opposite of its net change. */
short uPoz[N * 5];
short uMiejsca[N];
short uBudzik[N];
short uProcesy[N];

/* What the checks look at; the program has none of it. */
bool przerwane;       /* the parent was interrupted */
byte wsrodku;         /* clients inside: from entering until they let go of all they hold */
byte naFotelu;        /* clients holding the chair */
byte fotelKto;        /* which one (number + 1), 0 for nobody */
byte bilety;          /* how many took position 0: a client's ticket */
byte ostatniBilet;    /* the ticket of the client seated last */
byte weszli, doFotela, obsluzeni, odeslani, ciecia;
byte dane;            /* wake-ups given */
byte cofniete;        /* ... taken back by the undo of the dead client that gave it */
byte odebrane;        /* ... given while the barber was out (odsloniety), taken by another's undo */
byte budzacy;         /* who gave the wake-up waiting in SemGolibroda (number + 1) */
/* The barber is out of its wait for what the 3 s do not cover: a client
 * died in the chair before the barber was back (its haircut cut short), or
 * an EINTR. A wake-up given then waits in the set (odslonieta), and any
 * ending client's undo may take it. */
bool odsloniety, odslonieta;
byte strzyzony;       /* who gave the wake-up the barber has taken (number + 1) */
byte zmarli;          /* clients that died */
bit martwy[N];
byte zmarliWDrodze;   /* ... neither served nor turned away */
byte zmarliPrzedFotelem; /* ... in, but not yet at the chair */
byte rejestracje;     /* clients past their registration step, or dead before it */
byte odeszli;         /* clients deregistered, or dead with their undo applied */
byte smierci = DEATHS;
bool koniec, golibrodaSkonczyl;

/* BUG_QUEUE_NO_UNDO: the queue's operations without SEM_UNDO;
 * BUG_PLACE_NO_UNDO: both place operations without it */
#define UNDO(u, d) u = u + d
#ifdef BUG_QUEUE_NO_UNDO
#define UNDO_POZ(u, d) skip
#else
#define UNDO_POZ(u, d) UNDO(u, d)
#endif
#ifdef BUG_PLACE_NO_UNDO
#define UNDO_MIEJSCA(u, d) skip
#else
#define UNDO_MIEJSCA(u, d) UNDO(u, d)
#endif

/* An operation failed: in a run that is not interrupted none ever does,
 * deaths or not. */
#define FAILED assert(przerwane)
/* Free places plus clients inside make 5 while the set exists (so never
 * more than 5 inside); asserted in every step that changes either. */
#define PLACES assert(usunM || miejsca + wsrodku == 5)
#define COVER(c) assert(!(c))

/* The operations. Each fails once its set is removed, a blocked one too
 * (BUG_RMID_NO_WAKE: a blocked one stays blocked).
 * r: the set's removal; g: what the checks note in the same step; f: the
 * failure path. */
#ifdef COVER_RMID
#define WOKEN_BY_RMID(s) COVER(s == 0)
#else
#define WOKEN_BY_RMID(s) skip
#endif
#ifdef BUG_RMID_NO_WAKE
#define P(r, s, u, g, f) atomic { s > 0 -> if :: r -> f :: else -> s--; UNDO_POZ(u, 1); g fi }
#else
#define P(r, s, u, g, f) atomic { (s > 0 || r) -> \
                           if :: r -> WOKEN_BY_RMID(s); f :: else -> s--; UNDO_POZ(u, 1); g fi }
#endif
#define V(r, s, u, g, f) atomic { if :: r -> f :: else -> s++; UNDO_POZ(u, -1); g fi }

/* A client may die (SIGKILL) in place of any step, blocked or not. */
#define STEP(op) if :: op :: atomic { smierci > 0 -> smierci--; zmarl = true; martwy[i] = 1 }; goto konczy fi

/* Wait0(SemProcesy), which never blocks for a registered client; on
 * failure "c%d: Blad2!" */
#define DEREGISTER if :: !usunP -> procesy--; UNDO(uProcesy[i], 1) :: else -> FAILED fi; odeszli++

#ifdef FOLD_DEREGISTER
#define LAST_STEP DEREGISTER; NORMAL_END
#else
#define LAST_STEP goto wyrejestruj
#endif
#ifdef FOLD_END
#define NORMAL_END NOTHING_TO_UNDO; goto wychodzi
#define NOTHING_TO_UNDO assert((budzik == 0 || uBudzik[i] == 0) && uMiejsca[i] == 0 && uProcesy[i] == 0 && \
    uPoz[i * 5] == 0 && uPoz[i * 5 + 1] == 0 && uPoz[i * 5 + 2] == 0 && uPoz[i * 5 + 3] == 0 && \
    uPoz[i * 5 + 4] == 0)
#else
#define NORMAL_END goto konczy
#endif

/* The kernel's undo at a process's end, on a set that still exists. */
#define ODDAJ(r, s, u) if :: !r && s + u > 0 -> s = s + u :: !r && s + u <= 0 -> s = 0 \
                       :: else -> skip fi; u = 0

/* Signal0(SemGolibroda), result not examined: handed to the barber at once
 * if it waits. Under TIMING_HAIRCUT at most one wake-up ever waits. */
#ifdef HAIRCUT_WAITS
#define ONE_WAITING assert(budzik == 0)
#else
#define ONE_WAITING skip
#endif
#define WAKE_UP STEP(atomic { \
        assert(fotel); /* given from the chair */ \
        if \
        :: usunG -> FAILED \
        :: !usunG && czeka -> czeka = false; strzyzony = i + 1; dane++; UNDO(uBudzik[i], -1) \
        :: !usunG && !czeka -> ONE_WAITING; budzik++; budzacy = i + 1; odslonieta = odsloniety; \
                               dane++; UNDO(uBudzik[i], -1) \
        fi; \
        obudzil = true })

/* sleep(3) */
#ifdef HAIRCUT_WAITS
#define HAIRCUT (czeka || golibrodaSkonczyl) -> skip
#else
#define HAIRCUT skip
#endif
/* "Dziekuje, do widzenia!" */
#define GOODBYE assert(obudzil && fotel)

/* SignalID(SemPoczekalnia, 4); on failure "Blad 3!" */
#define FREE_CHAIR(then) STEP(V(usunK, poz[4], uPoz[i * 5 + 4], \
        obsluzeni++; skonczyl = true; assert(poz[4] <= 1); naFotelu--; fotel = false; fotelKto = 0; \
        then, FAILED; goto wyrejestruj))
/* Signal0(SemPojemnoscPoczekalni), result not examined */
#define GIVE_PLACE(then) STEP(atomic { \
        if :: usunM -> FAILED :: else -> miejsca++; UNDO_MIEJSCA(uMiejsca[i], -1) fi; \
        then })
#define LEFT wsrodku--; wewnatrz = false; PLACES

/* klient(numerKlienta), with the registration around it (main, child) */
proctype klient(byte i)
{
    byte k, bilet;
    bool wewnatrz, fotel, doszedl, zarejestrowany, skonczyl, zmarl, obudzil;

    /* Signal0(SemProcesy); on failure "c%d: Blad 1!" */
#ifdef FOLD_REGISTER
#define REGISTER procesy++; UNDO(uProcesy[i], -1); rejestracje++; zarejestrowany = true;
#else
    STEP(atomic { if :: usunP -> FAILED; goto niezarejestrowany
                  :: else -> procesy++; UNDO(uProcesy[i], -1); rejestracje++; zarejestrowany = true fi });
#define REGISTER
#endif

    /* NoWait0(SemPojemnoscPoczekalni); when it fails "Kurcze, pelna
     * poczekalnia, spadam", deregistration and the end */
#ifdef COVER_AWAY
#define AWAY COVER(true)
#else
#define AWAY skip
#endif
#define TURNED_AWAY if :: usunM -> FAILED :: else -> AWAY fi; \
                    odeslani++; skonczyl = true; LAST_STEP
#ifdef COVER_FULL
#define ENTERED PLACES; COVER(wsrodku == 5)
#else
#define ENTERED PLACES
#endif
drzwi:
#ifdef BUG_BLOCKING_ENTRY
    /* a blocking decrement at the entry */
    STEP(atomic { (miejsca > 0 || usunM) -> REGISTER
         if :: usunM -> TURNED_AWAY
         :: else -> miejsca--; UNDO_MIEJSCA(uMiejsca[i], 1); wewnatrz = true; wsrodku++; weszli++;
                    ENTERED fi });
#else
    STEP(atomic { REGISTER
         if :: usunM || miejsca == 0 -> TURNED_AWAY
         :: else -> miejsca--; UNDO_MIEJSCA(uMiejsca[i], 1); wewnatrz = true; wsrodku++; weszli++;
                    ENTERED fi });
#endif
    /* "Wszedlem i czekam w kolejce." */

    /* WaitID(SemPoczekalnia, 0); on failure "Blad 0!" */
#ifdef BUG_NOWAIT_QUEUE
    /* position 0 taken without waiting */
    STEP(atomic { if :: usunK || poz[0] == 0 -> goto wyrejestruj
                  :: else -> poz[0]--; UNDO_POZ(uPoz[i * 5], 1); bilety++; bilet = bilety fi });
#else
    STEP(P(usunK, poz[0], uPoz[i * 5], bilety++; bilet = bilety, FAILED; goto wyrejestruj));
#endif
#ifdef COVER_CHAIR
#define SEATED COVER(poz[0] == 0 && poz[1] == 0 && poz[2] == 0)
#else
#define SEATED skip
#endif
    k = 1;
    do
    :: k <= 4 ->
#ifdef BUG_WAKE_BEFORE_CHAIR
        /* the wake-up given from position 3 */
        if :: k == 4 -> WAKE_UP :: else -> skip fi;
#endif
#ifdef BUG_FREE_FIRST
        /* the position behind freed before the next is taken */
        STEP(V(usunK, poz[k - 1], uPoz[i * 5 + k - 1], skip, FAILED; goto wyrejestruj));
#endif
        /* WaitID(SemPoczekalnia, numer_w_kolejce); on failure "Blad 1!" */
        STEP(P(usunK, poz[k], uPoz[i * 5 + k],
               if
               :: k == 4 ->
                  fotel = true; doszedl = true; naFotelu++; doFotela++; fotelKto = i + 1;
                  assert(naFotelu <= 1);
                  assert(bilet > ostatniBilet); /* nobody overtakes in the queue */
                  ostatniBilet = bilet;
                  SEATED
               :: else -> skip
               fi, FAILED; goto wyrejestruj));
#if defined(BUG_WRONG_INDEX)
        /* the position just taken freed in place of the one behind */
        STEP(V(usunK, poz[k], uPoz[i * 5 + k], assert(poz[k] <= 1), FAILED; goto wyrejestruj));
#elif !defined(BUG_FREE_FIRST)
        /* SignalID(SemPoczekalnia, numer_w_kolejce - 1); on failure "Blad 2!" */
        STEP(V(usunK, poz[k - 1], uPoz[i * 5 + k - 1], assert(poz[k - 1] <= 1),
               FAILED; goto wyrejestruj));
#endif
        k++
    :: else -> break
    od;
    /* "Doszedlem do Fryzjera . Moja kolej!" */

#if defined(BUG_WAKE_AFTER_SLEEP)
    /* the wake-up after the haircut */
    STEP(atomic { HAIRCUT });
    WAKE_UP;
    STEP(atomic { GOODBYE });
    FREE_CHAIR(skip);
#elif defined(BUG_CHAIR_FIRST)
    /* the chair freed before the haircut */
    WAKE_UP;
    FREE_CHAIR(skip);
    STEP(atomic { HAIRCUT; GOODBYE });
#elif defined(BUG_BYE_LATE)
    /* the goodbye line after the chair is freed */
    WAKE_UP;
    STEP(atomic { HAIRCUT });
    FREE_CHAIR(skip);
    STEP(atomic { GOODBYE });
#else
#ifndef BUG_WAKE_BEFORE_CHAIR
    WAKE_UP;
#endif
    STEP(atomic { HAIRCUT; GOODBYE });
#ifdef BUG_PLACE_FIRST
    /* the place given back before the chair */
    GIVE_PLACE(PLACES);
    FREE_CHAIR(LEFT; LAST_STEP);
#else
    FREE_CHAIR(skip);
#endif
#endif
#ifdef BUG_DEREGISTER_FIRST
    /* the deregistration before the place is given back */
    STEP(atomic { DEREGISTER });
    GIVE_PLACE(LEFT; NORMAL_END);
#elif !defined(BUG_PLACE_FIRST)
    GIVE_PLACE(LEFT; LAST_STEP);
#endif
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
            if :: wewnatrz && !doszedl -> zmarliPrzedFotelem++ :: else -> skip fi
        :: else -> skip
        fi;
        if :: fotel -> naFotelu--; fotelKto = 0; odsloniety = odsloniety || !czeka :: else -> skip fi;
        if :: wewnatrz -> wsrodku-- :: else -> skip fi;
        k = 0;
        do
        :: k < 5 -> ODDAJ(usunK, poz[k], uPoz[i * 5 + k]); assert(usunK || poz[k] <= 1); k++
        :: else -> break
        od;
        ODDAJ(usunM, miejsca, uMiejsca[i]);
        PLACES;
        /* A wake-up taken back is lost. Excused: the dead client's own, and
         * (but under OWN_ONLY) one given while the barber was out. */
        if
        :: !usunG && budzik > 0 && uBudzik[i] < 0 ->
           if
           :: zmarl && budzacy == i + 1 -> cofniete++
#ifndef OWN_ONLY
           :: else -> if :: odslonieta -> odebrane++ :: else -> skip fi
#else
           :: else -> skip
#endif
           fi;
           budzacy = 0; odslonieta = false
        :: else -> skip
        fi;
        ODDAJ(usunG, budzik, uBudzik[i]);
        ODDAJ(usunP, procesy, uProcesy[i])
    };
wychodzi:
    /* An ended process's locals stay in the state: cleared, so that runs
     * differing only in them are one state. */
    k = 0; bilet = 0; wewnatrz = false; fotel = false; doszedl = false;
    zarejestrowany = false; skonczyl = false; zmarl = false; obudzil = false
}

/* Golibroda: take a wake-up, print, again; ends when its set is removed. */
active proctype golibroda()
{
    do
    :: /* Wait0(SemGolibroda): a wake-up waiting is taken, or it blocks */
       atomic {
           if
           :: usunG -> break
           :: !usunG && budzik > 0 -> budzik--; strzyzony = budzacy; budzacy = 0; odslonieta = false
           :: !usunG && budzik == 0 -> czeka = true; odsloniety = false
           fi
       };
       atomic {
           if
           :: !czeka ->
              /* "Fryzjer: Koniec drzemki, do dziela!" */
              ciecia++;
              assert(ciecia <= doFotela);     /* never more lines than clients seated */
#ifdef TIMING_HAIRCUT
              /* the client who woke it is in the chair, unless it died */
              assert(strzyzony > 0 && (fotelKto == strzyzony || martwy[strzyzony - 1]));
#endif
#ifdef COVER_SECOND
              COVER(ciecia == 2);
#endif
              strzyzony = 0
#ifdef BUG_BARBER_ONCE
              ; break                          /* serves once and stops */
#endif
#ifndef BUG_RMID_NO_WAKE
           :: czeka && usunG -> czeka = false; break
#endif
#ifdef EINTR
           :: czeka && !usunG && przerwy > 0 -> przerwy--; czeka = false; odsloniety = true /* made again */
#endif
           fi
       }
    od;
    golibrodaSkonczyl = true;
    /* a line for every wake-up but the excused ones taken back */
    assert(przerwane || ciecia + cofniete + odebrane == dane)
}

/* main, parent: fork every client (each may then arrive at any moment),
 * wait until no client is registered, remove the sets. Under INTERRUPT
 * the removal may begin at any moment instead (przerwij). */
#ifdef INTERRUPT
#define WAIT_FOR(c) if :: c :: przerwane = true; goto usun fi
#else
#define WAIT_FOR(c) c
#endif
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
    WAIT_FOR(rejestracje == N);
#endif
    /* WaitNull0(SemProcesy) */
    WAIT_FOR(procesy == 0);
    /* What the shop must show when the parent tears it down. */
    assert(odeszli == N);                     /* every client done with it */
    assert(obsluzeni + odeslani + zmarliWDrodze == N); /* served plus turned away */
    assert(weszli == doFotela + zmarliPrzedFotelem);   /* whoever got in reached the chair */
    assert(wsrodku == 0 && miejsca == 5 &&
           poz[0] == 1 && poz[1] == 1 && poz[2] == 1 && poz[3] == 1 && poz[4] == 1);
    /* a line for every wake-up, or the barber has taken it and its line is
     * to come, but the excused ones taken back; none left waiting */
    assert(ciecia + cofniete + odebrane + (strzyzony > 0 -> 1 : 0) == dane && budzik == 0);
usun:
    /* usunSemafory, one set after the other */
    usunP = true;
    usunK = true;
    usunG = true;
    usunM = true;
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
