/*
 * The barber shop, for every interleaving: a model of src/fryzjer.hpp and
 * src/fryzjer.cpp, operation by operation. Each semaphore operation of the
 * program is one atomic step on a counter. The kernel's undo is kept per
 * process and member and applied when the process ends, never below 0.
 * Arrival times are not modelled: every client may arrive at any moment.
 * model/README.md says what each check proves.
 *
 * Every call prints itself as the interposer (tests/harness/shim.cpp) traces it,
 * "@@ PROCESS CALL = RESULT", through one macro per kind of call; the flags
 * a semaphore operation prints are the ones that keep its undo, so the
 * printed call and its meaning cannot differ. The verifier ignores printf;
 * a simulation's output is walked through the roles' call tables
 * (tracecheck --model, model/tables.sh).
 *
 * Settings (spin -D...): the shop's, which model/check.sh gives from
 * tests/harness/shopfacts (--spin), by the program's names: MIEJSCA places,
 * POZYCJE queue positions, FOTEL the chair's position, STRZYZENIE and
 * PRZERWA the haircut's and the pause's seconds, and the sets by the
 * program's globals (NR_G the number a trace gives set G, CZLONKI_G its
 * members, START_G their start value, ZESTAW_I the I-th made, USUWANY_I
 * the I-th removed); then the checks':
 *   N=6        clients
 *   DEATHS=1   how many clients may die (SIGKILL) in place of any step
 *   TIMING     both hand-overs that the program leaves to its sleeps:
 *     TIMING_HAIRCUT  a client's haircut (klient, sleep(STRZYZENIE)) ends only once
 *                     the barber is back in its wait, or has ended: its seconds
 *                     give the barber that time
 *     TIMING_ARRIVAL  the parent's wait for the count of registered clients
 *                     begins only when every client has registered: the PRZERWA s
 *                     after the last fork (main) gave the last one that time
 *   INTERRUPT  the parent may remove the sets at any moment after forking
 *              (przerwij), and then dies
 *   EINTR=n    up to n times, the barber's blocked wait is woken without
 *              being performed and is made again (operacja repeats it)
 *   LIVENESS   compile the claim that every run ends (pan -a -f)
 *   ENTRY      compile the claim that the entry never blocks (DEATHS=0,
 *              and -DNOREDUCE for pan)
 *   COVER_*    an assertion that fails where a state is reached, to show
 *              that a check reaches it at all
 *   BUG_*      known faults the checks must reject
 *   SIM        for random simulations only: a death, an EINTR and the
 *              interrupt come only after the run's AT_DEATH-th, AT_EINTR-th
 *              and AT_INTERRUPT-th call (so that they fall anywhere in a
 *              run, not mostly at its start); every such run is one of the
 *              model's
 *
 * Folds: a step that no other process can observe is merged into a
 * neighbouring operation of the same process, and prints every call it
 * stands for, in order. The printed lines are merged into their operations;
 * the barber's line is a step of its own, as the haircut waits for it.
 * Without INTERRUPT the registration is merged into the entry (under
 * TIMING_ARRIVAL the parent reads the count only once all have registered)
 * and the deregistration into the client's last operation (nothing else
 * reads the count, and the sets stay until it is 0); a client's normal end
 * is merged into its last operation too, as it has nothing left to undo
 * (the wake-up has no undo, every other member is balanced by then; the
 * model asserts it at that point).
 *
 * Linux completes a blocked decrement in the call of the process whose
 * increment allows it. That matters for the wake-ups alone: a wake-up given
 * while the barber waits is taken at once. The model hands it over the same
 * way; the other members' waiters take their unit in a later step, in any
 * order, which only adds interleavings. For the same reason only the
 * barber's wait has a state of being blocked: a client's or the parent's
 * wait woken by EINTR and made again is no step of the model.
 *
 * The file in order: the settings and the state; the calls as the trace
 * shows them; the base's steps; the points where a variant may put its own
 * code (VARIANT_*) and, gathered there, every BUG_* and COVER_* as what it
 * redefines; then the processes (klient, golibroda, the parent), which read
 * as the base: a stretch of a road in VARIANT_P(...) is the base's own code.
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
#if defined(TIMING_ARRIVAL) && !defined(INTERRUPT)
#define FOLD_REGISTER
#endif
#ifndef INTERRUPT
#define FOLD_DEREGISTER
#define FOLD_END
#endif

#ifndef MIEJSCA
#error "the shop's settings: spin $(shopfacts --spin) ..., as model/check.sh gives them"
#endif
/* What the model relies on of the shop's facts, which its steps are made
 * for: four sets; a queue of binary positions that ends in the chair, with
 * one before it; a set of places that starts with every place free; the
 * wake-ups and the registrations counted from none. */
#if ZESTAWOW != 4 || CZLONKI_SemPojemnoscPoczekalni != 1 || CZLONKI_SemGolibroda != 1 || CZLONKI_SemProcesy != 1
#error "the model's sets: the queue's positions and three counters"
#endif
#if CZLONKI_SemPoczekalnia != POZYCJE || FOTEL != POZYCJE - 1 || POZYCJE < 2 || START_SemPoczekalnia != 1
#error "the queue: POZYCJE positions, each free at the start, the last (FOTEL) the chair"
#endif
#if START_SemPojemnoscPoczekalni != MIEJSCA || START_SemGolibroda != 0 || START_SemProcesy != 0
#error "the start values: every place free, no wake-up, nobody registered"
#endif

/* The start values the parent gives: the base's, unless a variant changes them. */
#define MIEJSCA_NA_START START_SemPojemnoscPoczekalni /* free places */
#define FOTELE START_SemPoczekalnia                    /* the chair's member */

/* The four sets, named by the program's globals (the trace numbers them by
 * the order the parent makes them in, NR_G), and whether each is removed yet. */
byte poz[POZYCJE];    /* SemPoczekalnia: queue positions, 1 while free; FOTEL is the chair */
byte miejsca;         /* SemPojemnoscPoczekalni: free places */
byte budzik;          /* SemGolibroda: wake-ups not yet taken */
byte procesy;         /* SemProcesy: clients registered and not yet ended */
bool usun[ZESTAWOW + 1]; /* set S removed, by its number */
#define NR(S) NR_##S
#define usunK usun[NR_SemPoczekalnia]
#define usunM usun[NR_SemPojemnoscPoczekalni]
#define usunG usun[NR_SemGolibroda]
#define usunP usun[NR_SemProcesy]
/* E(0) && E(1) && ... && E(n - 1): an expression over the queue's positions
 * as one, so that spin's text of it names each (a longer queue: a line more) */
#define KAZDA(n, E) KAZDA_(n, E)
#define KAZDA_(n, E) KAZDA_##n(E)
#define KAZDA_1(E) E(0)
#define KAZDA_2(E) KAZDA_1(E) && E(1)
#define KAZDA_3(E) KAZDA_2(E) && E(2)
#define KAZDA_4(E) KAZDA_3(E) && E(3)
#define KAZDA_5(E) KAZDA_4(E) && E(4)
#define KAZDA_6(E) KAZDA_5(E) && E(5)
#define KAZDA_7(E) KAZDA_6(E) && E(6)
#define KAZDA_8(E) KAZDA_7(E) && E(7)
#define KAZDA_9(E) KAZDA_8(E) && E(8)
#if POZYCJE > 9
#error "KAZDA: a line for each position past 9"
#endif
bool czeka;           /* the barber is blocked in Wait0(SemGolibroda) */
#ifdef EINTR
byte przerwy = EINTR; /* spurious wakes still to come */
#endif

/* The kernel's undo: per client and member, the opposite of its net change. */
short uPoz[N * POZYCJE];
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
byte wziete;          /* ... taken by the barber */
byte budzacy[N];      /* who gave each wake-up waiting in SemGolibroda, oldest first (number + 1) */
byte strzyzony;       /* who gave the wake-up the barber has taken (number + 1) */
byte zostaly;         /* wake-ups left in SemGolibroda when it was removed */
byte zmarli;          /* clients that died */
bit martwy[N];
byte zmarliWDrodze;   /* ... neither served nor turned away */
byte zmarliPrzedFotelem; /* ... in, but not yet at the chair */
byte rejestracje;     /* clients past their registration step, or dead before it */
byte odeszli;         /* clients deregistered, or dead with their undo applied */
byte smierci = DEATHS;
bool koniec, golibrodaSkonczyl;

#ifdef SIM
int wywolania;        /* calls so far */
#define TICK wywolania++
#ifndef AT_DEATH
#define AT_DEATH 0
#endif
#ifndef AT_EINTR
#define AT_EINTR 0
#endif
#ifndef AT_INTERRUPT
#define AT_INTERRUPT 0
#endif
#define AFTER(n) && wywolania >= n
#else
#define TICK skip
#define AFTER(n)
#endif

/* The calls as the trace shows them. */
#define STR(x) #x
#define XSTR(x) STR(x)
#define FLAGS_UNDO UNDO
#define FLAGS_NOUNDO -
#define FLAGS_UNDO_NOWAIT UNDO|NOWAIT
#define FLAGS_NOWAIT NOWAIT
/* ... and the undo each keeps: u is the undo of the member, d the change */
#define KEEP_UNDO(u, d) u = u - (0 d)
#define KEEP_UNDO_NOWAIT(u, d) u = u - (0 d)
#define KEEP_NOUNDO(u, d) skip
#define KEEP_NOWAIT(u, d) skip
#define KEEP(F, u, d) KEEP_(F, u, d)
#define KEEP_(F, u, d) KEEP_##F(u, d)
/* A semaphore operation's outcome: succeeded (never on a removed set), or
 * failed with the kernel's answer. */
#define TRACE_OK(S, M, D, F) TRACE_OK_(S, M, D, F)
#define TRACE_OK_(S, M, D, F) assert(!usun[NR(S)]); TICK; \
    printf(XSTR(@@ %d semop NR(S) 1 %d D FLAGS_##F = 0\n), _pid, M)
#define TRACE_FAIL(S, M, D, F, E) TRACE_FAIL_(S, M, D, F, E)
#define TRACE_FAIL_(S, M, D, F, E) TICK; printf(XSTR(@@ %d semop NR(S) 1 %d D FLAGS_##F = -1 E\n), _pid, M)
/* A client's line "N: TEXT", and a child's own "cO: TEXT"; the names of
 * the shop's texts stand for them. */
#define LINE(T) printf(XSTR(@@ %d print %d: T\\n\n), _pid, i + 1)
#define OWN_LINE(T) printf(XSTR(@@ %d print c%d: T\\n\n), _pid, _pid)
#define END(S) printf(XSTR(@@ %d end S\n), _pid)

/* A set's member, and a client's undo of it. */
#define SEM(S, M) SEM_##S(M)
#define SEM_SemPoczekalnia(m) poz[m]
#define SEM_SemPojemnoscPoczekalni(m) miejsca
#define SEM_SemGolibroda(m) budzik
#define SEM_SemProcesy(m) procesy
#define UNDO_OF(S, M) UNDO_##S(M)
#define UNDO_SemPoczekalnia(m) uPoz[i * POZYCJE + m]
#define UNDO_SemPojemnoscPoczekalni(m) uMiejsca[i]
#define UNDO_SemGolibroda(m) uBudzik[i]
#define UNDO_SemProcesy(m) uProcesy[i]

/* The flags of the queue's operations, the place's, the entry's and the
 * wake-up's. The wake-up has no undo: a barber blocked in its wait takes it
 * in the same call, so an undo could only withdraw a unit that the barber
 * has not taken yet, and that may be the next client's. */
#define QUEUE UNDO
#define PLACE UNDO
#define ENTRY_FLAGS UNDO_NOWAIT
#define WAKE NOUNDO

/* An operation failed: in a run that is not interrupted none ever does,
 * deaths or not. */
#define FAILED assert(przerwane)
/* Free places plus clients inside make MIEJSCA while the set exists (so
 * never more than MIEJSCA inside); asserted in every step that changes either. */
#define PLACES assert(usunM || miejsca + wsrodku == MIEJSCA)
#define COVER(c) assert(!(c))

/* VARIANT_P(base), in the processes and in a few steps below, is the
 * base's own code at point P, unless a known-wrong variant or a cover point
 * puts its own there; the points and the variants are gathered after the
 * base's steps. */

/* The operations, in a step of their own or with what the checks note in
 * the same step (g); f: the failure path. Each fails once its set is
 * removed, a blocked one too. A decrement that blocks at 0: woken by the
 * removal (EIDRM), or made on a removed set (EINVAL). */
#define GONE(S, M, D, F) if :: SEM(S, M) == 0 -> TRACE_FAIL(S, M, D, F, EIDRM) \
                             :: else -> TRACE_FAIL(S, M, D, F, EINVAL) fi
#define TAKE(S, M, F, g) SEM(S, M)--; KEEP(F, UNDO_OF(S, M), -1); TRACE_OK(S, M, -1, F); g
/* a decrement woken by the removal, s its member's value (a cover point
 * looks at it) */
#define WOKEN_BY_RMID(s) skip
#define P(S, M, F, g, f) atomic { (SEM(S, M) > 0 || usun[NR(S)]) -> \
                           if :: usun[NR(S)] -> WOKEN_BY_RMID(SEM(S, M)); GONE(S, M, -1, F); f \
                           :: else -> TAKE(S, M, F, g) fi }
#define V_(S, M, F, g, f) if :: usun[NR(S)] -> TRACE_FAIL(S, M, +1, F, EINVAL); f \
                          :: else -> SEM(S, M)++; KEEP(F, UNDO_OF(S, M), +1); TRACE_OK(S, M, +1, F); g fi
#define V(S, M, F, g, f) atomic { V_(S, M, F, g, f) }

/* A client may die (SIGKILL) in place of any step, blocked or not. */
#define STEP(op) if :: op :: atomic { smierci > 0 AFTER(AT_DEATH) -> smierci--; zmarl = true; martwy[i] = 1; \
                                      END(signal_9) }; goto konczy fi

/* Signal0(SemProcesy), folded into the entry (without the fold it is a
 * step of its own, in klient) */
#ifdef FOLD_REGISTER
#define REGISTER procesy++; KEEP(UNDO, uProcesy[i], +1); TRACE_OK(SemProcesy, 0, +1, UNDO); \
                 rejestracje++; zarejestrowany = true;
#else
#define REGISTER
#endif

/* Wait0(SemProcesy), which never blocks for a registered client; on
 * failure its TEXT_DEREGISTER_FAILED line */
#define DEREGISTER if :: !usunP -> procesy--; KEEP(UNDO, uProcesy[i], -1); TRACE_OK(SemProcesy, 0, -1, UNDO); END(exit_0) \
                   :: else -> FAILED; TRACE_FAIL(SemProcesy, 0, -1, UNDO, EINVAL); \
                              OWN_LINE(TEXT_DEREGISTER_FAILED); END(exit_1) fi; odeszli++

#ifdef FOLD_DEREGISTER
#define LAST_STEP DEREGISTER; NORMAL_END
#else
#define LAST_STEP goto wyrejestruj
#endif
#ifdef FOLD_END
#define NORMAL_END NOTHING_TO_UNDO; goto wychodzi
#define NOTHING_TO_UNDO assert(uBudzik[i] == 0 && uMiejsca[i] == 0 && uProcesy[i] == 0 && \
    KAZDA(POZYCJE, NO_QUEUE_UNDO))
#define NO_QUEUE_UNDO(m) uPoz[i * POZYCJE + m] == 0
#else
#define NORMAL_END goto konczy
#endif

/* The kernel's undo at a process's end, on a set that still exists. */
#define ODDAJ(r, s, u) if :: !r && s + u > 0 -> s = s + u :: !r && s + u <= 0 -> s = 0 \
                       :: else -> skip fi; u = 0

/* Turned away from a full shop: the line, deregistration and the end; or
 * in, and the line. */
#define TURNED_AWAY LINE(TEXT_TURNED_AWAY); odeslani++; skonczyl = true; LAST_STEP
#define IN miejsca--; KEEP(ENTRY_FLAGS, uMiejsca[i], -1); TRACE_OK(SemPojemnoscPoczekalni, 0, -1, ENTRY_FLAGS); \
           wewnatrz = true; wsrodku++; weszli++; VARIANT_ENTERED(PLACES); LINE(TEXT_CAME_IN)

/* SignalNoUndo0(SemGolibroda), result not examined: handed to the barber
 * at once if it waits. Under the haircut's timing, a wake-up waits in the
 * set only while a dead client's are there too: every client but the one
 * in the chair has left it either by dying or after the barber was back
 * in its wait, with nothing waiting. */
#ifdef TIMING_HAIRCUT
#define WAITING_BOUND assert(budzik <= zmarli)
#else
#define WAITING_BOUND skip
#endif
#define WAKE_UP STEP(atomic { \
        assert(fotel); /* given from the chair */ \
        if \
        :: usunG -> FAILED; TRACE_FAIL(SemGolibroda, 0, +1, WAKE, EINVAL) \
        :: !usunG && czeka -> czeka = false; strzyzony = i + 1; dane++; wziete++; KEEP(WAKE, uBudzik[i], +1); \
                              TRACE_OK(SemGolibroda, 0, +1, WAKE) \
        :: !usunG && !czeka -> WAITING_BOUND; budzacy[budzik] = i + 1; budzik++; dane++; \
                               KEEP(WAKE, uBudzik[i], +1); TRACE_OK(SemGolibroda, 0, +1, WAKE) \
        fi; \
        obudzil = true; VARIANT_HAIRCUT_BEGINS(skip) })

/* sleep(STRZYZENIE), and the goodbye line after it */
#ifdef TIMING_HAIRCUT
#define HAIRCUT (czeka || golibrodaSkonczyl) -> skip
#else
#define HAIRCUT skip
#endif
#define SLEEP printf("@@ %d sleep %d\n", _pid, STRZYZENIE)
/* the goodbye line, TEXT_LEFT */
#define GOODBYE VARIANT_GOODBYE(assert(obudzil && fotel); LINE(TEXT_LEFT))

/* SignalID(SemPoczekalnia, FOTEL); on failure TEXT_CLIENT_FAILED_3 */
#define FREE_CHAIR(then) STEP(V(SemPoczekalnia, FOTEL, QUEUE, \
        obsluzeni++; skonczyl = true; assert(poz[FOTEL] <= FOTELE); naFotelu--; fotel = false; fotelKto = 0; \
        skip; then, FAILED; LINE(TEXT_CLIENT_FAILED_3); goto wyrejestruj))
/* Signal0(SemPojemnoscPoczekalni), result not examined */
#define GIVE_PLACE(then) STEP(atomic { V_(SemPojemnoscPoczekalni, 0, PLACE, skip, FAILED); then })
#define LEFT wsrodku--; wewnatrz = false; PLACES

/* The barber's Wait0 as traced (the EINTR spelt out: it is a setting's name) */
#define BARBER_WAIT(R) printf(XSTR(@@ %d semop NR_SemGolibroda 1 0 -1 UNDO = R\n), _pid)
#define BARBER_EINTR printf("@@ %d semop %d 1 0 -1 UNDO = -1 EINTR\n", _pid, NR_SemGolibroda)
/* the barber's line, TEXT_BARBER */
#define BARBER_LINE printf("@@ %d print TEXT_BARBER\\n\n", _pid); \
              ciecia++; \
              assert(ciecia <= wziete);       /* never more lines than wake-ups taken */ \
              /* the client who woke it is in the chair, unless it died */ \
              assert(strzyzony > 0 && (fotelKto == strzyzony || martwy[strzyzony - 1]))

/* The points where a variant may put its own code, each the base's until
 * a variant below redefines it: the client's ... */
#define VARIANT_DOOR(base) base            /* the entry */
#define VARIANT_AWAY(base) base            /* turned away from a full shop */
#define VARIANT_ENTERED(base) base         /* in */
#define VARIANT_POSITION_0(base) base      /* position 0 taken */
#define VARIANT_MOVE_UP(base) base         /* position k taken */
#define VARIANT_SEATED(base) base          /* ... the chair */
#define VARIANT_POSITION_K(base) base      /* ... one of 1 to 3 */
#define VARIANT_LET_GO(base) base          /* position k - 1 let go */
#define VARIANT_GIVE_WAKE(base) base       /* the wake-up given */
#define VARIANT_HAIRCUT_BEGINS(base) base  /* ... and the haircut begun */
#define VARIANT_CUT(base) base             /* the haircut's sleep and the goodbye line */
#define VARIANT_GOODBYE(base) base         /* ... the line */
#define VARIANT_LEAVE_CHAIR(base) base     /* the chair freed */
#define VARIANT_LEAVE_SHOP(base) base      /* the place given back */
#define VARIANT_HAIRCUT_ENDS(base) base    /* the chair let go at the end */
/* ... and the barber's */
#define VARIANT_BEFORE_WAIT(base) base     /* before its wait */
#define VARIANT_TAKE_WAITING(base) base    /* the wait takes a wake-up waiting */
#define VARIANT_BLOCK_EMPTY(base) base     /* ... or blocks while none waits */
#define VARIANT_BARBER_LINE(base) base     /* its line */
#define VARIANT_SERVED(base) base          /* done with the client */
#define VARIANT_WOKEN_BY_REMOVAL(base) base /* its blocked wait fails as its set goes */

/* The known-wrong variants, which the checks must reject, and the cover
 * points, which the checks must reach; one at a time. Each redefines what
 * it changes of the base above. */

#ifdef BUG_FOUR_PLACES
/* a shop of a place fewer than the shop's */
#undef MIEJSCA_NA_START
#define MIEJSCA_NA_START (START_SemPojemnoscPoczekalni - 1)
#endif

#ifdef BUG_TWO_CHAIRS
/* the chair's member starts at 2 */
#undef FOTELE
#define FOTELE (START_SemPoczekalnia + 1)
#endif

#ifdef BUG_QUEUE_NO_UNDO
/* the queue's operations without SEM_UNDO */
#undef QUEUE
#define QUEUE NOUNDO
#endif

#ifdef BUG_PLACE_NO_UNDO
/* both place operations without SEM_UNDO */
#undef PLACE
#define PLACE NOUNDO
#undef ENTRY_FLAGS
#define ENTRY_FLAGS NOWAIT
#endif

#ifdef BUG_WAKE_UNDO
/* the wake-up with the undo flag, as before the mend; its undo is what a
 * client's end would take, so the end is not folded */
#undef WAKE
#define WAKE UNDO
#undef NORMAL_END
#define NORMAL_END goto konczy
#endif

#ifdef BUG_RMID_NO_WAKE
/* a removal that leaves a blocked decrement blocked */
#undef P
#define P(S, M, F, g, f) atomic { SEM(S, M) > 0 -> \
                           if :: usun[NR(S)] -> GONE(S, M, -1, F); f :: else -> TAKE(S, M, F, g) fi }
#undef VARIANT_WOKEN_BY_REMOVAL
#define VARIANT_WOKEN_BY_REMOVAL(base)
#endif

#ifdef BUG_RMID_ANSWERS
/* an increment on a removed set that succeeds */
#undef V_
#define V_(S, M, F, g, f) SEM(S, M)++; KEEP(F, UNDO_OF(S, M), +1); TRACE_OK(S, M, +1, F); g
#endif

#ifdef BUG_BLOCKING_ENTRY
/* a blocking decrement at the entry */
#undef VARIANT_DOOR
#define VARIANT_DOOR(base) STEP(atomic { (miejsca > 0 || usunM) -> REGISTER \
         if :: usunM -> FAILED; TRACE_FAIL(SemPojemnoscPoczekalni, 0, -1, PLACE, EIDRM); TURNED_AWAY \
         :: else -> miejsca--; KEEP(PLACE, uMiejsca[i], -1); TRACE_OK(SemPojemnoscPoczekalni, 0, -1, PLACE); \
                    wewnatrz = true; wsrodku++; weszli++; VARIANT_ENTERED(PLACES); LINE(TEXT_CAME_IN) fi })
#endif

#ifdef BUG_NOWAIT_QUEUE
/* position 0 taken without waiting */
#undef VARIANT_POSITION_0
#define VARIANT_POSITION_0(base) \
    STEP(atomic { if :: usunK || poz[0] == 0 -> TRACE_FAIL(SemPoczekalnia, 0, -1, UNDO_NOWAIT, EAGAIN); \
                                                LINE(TEXT_CLIENT_FAILED_0); goto wyrejestruj \
                  :: else -> poz[0]--; KEEP(QUEUE, uPoz[i * POZYCJE], -1); TRACE_OK(SemPoczekalnia, 0, -1, UNDO_NOWAIT); \
                             bilety++; bilet = bilety fi })
#endif

#ifdef BUG_FREE_FIRST
/* the position behind freed before the next is taken */
#undef VARIANT_MOVE_UP
#define VARIANT_MOVE_UP(base) STEP(V(SemPoczekalnia, k - 1, QUEUE, skip, FAILED; LINE(TEXT_CLIENT_FAILED_2); goto wyrejestruj)); base
#undef VARIANT_LET_GO
#define VARIANT_LET_GO(base) if :: k == FOTEL -> atomic { LINE(TEXT_IN_CHAIR) } :: else -> skip fi
#endif

#ifdef BUG_WRONG_INDEX
/* the position just taken freed in place of the one behind */
#undef VARIANT_LET_GO
#define VARIANT_LET_GO(base) \
    STEP(V(SemPoczekalnia, k, QUEUE, assert(poz[k] <= 1); if :: k == FOTEL -> LINE(TEXT_IN_CHAIR) :: else -> skip fi, \
           FAILED; LINE(TEXT_CLIENT_FAILED_2); goto wyrejestruj))
#endif

#ifdef BUG_Q3_HELD
/* the position before the chair held through the haircut: freed after the
 * goodbye line */
#undef VARIANT_LET_GO
#define VARIANT_LET_GO(base) \
    if :: k == FOTEL -> atomic { LINE(TEXT_IN_CHAIR) } \
    :: else -> STEP(V(SemPoczekalnia, k - 1, QUEUE, assert(poz[k - 1] <= 1), FAILED; LINE(TEXT_CLIENT_FAILED_2); \
                      goto wyrejestruj)) \
    fi
#undef VARIANT_CUT
#define VARIANT_CUT(base) base; STEP(V(SemPoczekalnia, FOTEL - 1, QUEUE, assert(poz[FOTEL - 1] <= 1), FAILED; \
                                       LINE(TEXT_CLIENT_FAILED_2); goto wyrejestruj))
#endif

#ifdef BUG_WAKE_BEFORE_CHAIR
/* the wake-up given from the position before the chair */
#undef VARIANT_MOVE_UP
#define VARIANT_MOVE_UP(base) if :: k == FOTEL -> WAKE_UP :: else -> skip fi; base
#undef VARIANT_GIVE_WAKE
#define VARIANT_GIVE_WAKE(base)
#endif

#ifdef BUG_WAKE_AFTER_SLEEP
/* the wake-up after the haircut */
#undef VARIANT_GIVE_WAKE
#define VARIANT_GIVE_WAKE(base)
#undef VARIANT_CUT
#define VARIANT_CUT(base) STEP(atomic { HAIRCUT; SLEEP }); WAKE_UP; STEP(atomic { GOODBYE })
#endif

#ifdef BUG_CHAIR_FIRST
/* the chair freed before the haircut */
#undef VARIANT_GIVE_WAKE
#define VARIANT_GIVE_WAKE(base) base; FREE_CHAIR(skip)
#undef VARIANT_LEAVE_CHAIR
#define VARIANT_LEAVE_CHAIR(base)
#endif

#ifdef BUG_BYE_LATE
/* the goodbye line after the chair is freed */
#undef VARIANT_CUT
#define VARIANT_CUT(base) STEP(atomic { HAIRCUT; SLEEP })
#undef VARIANT_LEAVE_CHAIR
#define VARIANT_LEAVE_CHAIR(base) base; STEP(atomic { GOODBYE })
#endif

#ifdef BUG_NO_SLEEP
/* the haircut's sleep dropped: nothing waits for the barber either */
#undef SLEEP
#define SLEEP skip
#undef HAIRCUT
#define HAIRCUT skip
#undef WAITING_BOUND
#define WAITING_BOUND skip
#endif

#ifdef BUG_PLACE_FIRST
/* the place given back before the chair */
#undef VARIANT_LEAVE_CHAIR
#define VARIANT_LEAVE_CHAIR(base) GIVE_PLACE(PLACES); FREE_CHAIR(LEFT; LAST_STEP)
#undef VARIANT_LEAVE_SHOP
#define VARIANT_LEAVE_SHOP(base)
#endif

#ifdef BUG_DEREGISTER_FIRST
/* the deregistration before the place is given back */
#undef VARIANT_LEAVE_CHAIR
#define VARIANT_LEAVE_CHAIR(base) base; STEP(atomic { DEREGISTER })
#undef VARIANT_LEAVE_SHOP
#define VARIANT_LEAVE_SHOP(base) GIVE_PLACE(LEFT; NORMAL_END)
#endif

#ifdef BUG_PRINT_FIRST
/* the barber's line printed before its wait (a step of its own, which
 * brings its separator: the base has nothing there) */
#undef VARIANT_BEFORE_WAIT
#define VARIANT_BEFORE_WAIT(base) atomic { BARBER_LINE; strzyzony = 0 };
#undef VARIANT_BARBER_LINE
#define VARIANT_BARBER_LINE(base)
#endif

#ifdef BUG_LOST_WAITING
/* a barber's wait that blocks even when a wake-up waits */
#undef VARIANT_TAKE_WAITING
#define VARIANT_TAKE_WAITING(base) :: !usunG -> czeka = true :: false ->
#undef VARIANT_BLOCK_EMPTY
#define VARIANT_BLOCK_EMPTY(base)
#endif

#ifdef BUG_BARBER_ONCE
/* the barber serves once and stops */
#undef VARIANT_SERVED
#define VARIANT_SERVED(base) base; END(exit_0); break
#endif

#ifdef COVER_FULL
/* a full shop */
#undef VARIANT_ENTERED
#define VARIANT_ENTERED(base) base; COVER(wsrodku == MIEJSCA)
#endif

#ifdef COVER_AWAY
/* a client turned away with the set still there */
#undef VARIANT_AWAY
#define VARIANT_AWAY(base) COVER(true)
#endif

#ifdef COVER_CHAIR
/* the chair taken while every position before it is held */
#undef VARIANT_SEATED
#define VARIANT_SEATED(base) COVER(KAZDA(FOTEL, HELD))
#define HELD(m) poz[m] == 0
#endif

#ifdef COVER_Q3
/* the position before the chair taken while the client in the chair is in
 * its haircut */
bool wStrzyzeniu;     /* a client is between its wake-up and its goodbye line */
#undef VARIANT_POSITION_K
#define VARIANT_POSITION_K(base) COVER(k == FOTEL - 1 && wStrzyzeniu)
#undef VARIANT_HAIRCUT_BEGINS
#define VARIANT_HAIRCUT_BEGINS(base) wStrzyzeniu = true
#undef VARIANT_GOODBYE
#define VARIANT_GOODBYE(base) base; wStrzyzeniu = false
#undef VARIANT_HAIRCUT_ENDS
#define VARIANT_HAIRCUT_ENDS(base) wStrzyzeniu = false
#endif

#ifdef COVER_RMID
/* a client blocked on a position when its set is removed */
#undef WOKEN_BY_RMID
#define WOKEN_BY_RMID(s) COVER(s == 0)
#endif

#ifdef COVER_SECOND
/* the barber's second line */
#undef VARIANT_BARBER_LINE
#define VARIANT_BARBER_LINE(base) base; COVER(ciecia == 2)
#endif

/* klient(numerKlienta), with the registration around it (main, child) */
proctype klient(byte i)
{
    byte k, bilet;
    bool wewnatrz, fotel, doszedl, zarejestrowany, skonczyl, zmarl, obudzil;

#ifndef FOLD_REGISTER
    /* Signal0(SemProcesy); on failure its TEXT_REGISTER_FAILED line */
    STEP(V(SemProcesy, 0, UNDO, rejestracje++; zarejestrowany = true,
           FAILED; OWN_LINE(TEXT_REGISTER_FAILED); END(exit_1); goto niezarejestrowany));
#endif

    /* NoWait0(SemPojemnoscPoczekalni): in, or turned away */
drzwi:
    VARIANT_DOOR(STEP(atomic { REGISTER
         if :: usunM -> FAILED; TRACE_FAIL(SemPojemnoscPoczekalni, 0, -1, ENTRY_FLAGS, EINVAL); TURNED_AWAY
         :: !usunM && miejsca == 0 -> VARIANT_AWAY(skip); TRACE_FAIL(SemPojemnoscPoczekalni, 0, -1, ENTRY_FLAGS, EAGAIN);
                                      TURNED_AWAY
         :: else -> IN fi }));

    /* WaitID(SemPoczekalnia, 0); on failure TEXT_CLIENT_FAILED_0 */
    VARIANT_POSITION_0(STEP(P(SemPoczekalnia, 0, QUEUE, bilety++; bilet = bilety,
                              FAILED; LINE(TEXT_CLIENT_FAILED_0); goto wyrejestruj)));
    k = 1;
    do
    :: k <= FOTEL ->
        /* WaitID(SemPoczekalnia, numer_w_kolejce); on failure TEXT_CLIENT_FAILED_1 */
        VARIANT_MOVE_UP(STEP(P(SemPoczekalnia, k, QUEUE,
               if
               :: k == FOTEL ->
                  fotel = true; doszedl = true; naFotelu++; doFotela++; fotelKto = i + 1;
                  assert(naFotelu <= 1);
                  assert(bilet > ostatniBilet); /* nobody overtakes in the queue */
                  ostatniBilet = bilet;
                  VARIANT_SEATED(skip)
               :: else -> VARIANT_POSITION_K(skip)
               fi, FAILED; LINE(TEXT_CLIENT_FAILED_1); goto wyrejestruj)));
        /* SignalID(SemPoczekalnia, numer_w_kolejce - 1); on failure TEXT_CLIENT_FAILED_2;
         * after the last, TEXT_IN_CHAIR */
        VARIANT_LET_GO(STEP(V(SemPoczekalnia, k - 1, QUEUE,
               assert(poz[k - 1] <= 1); if :: k == FOTEL -> LINE(TEXT_IN_CHAIR) :: else -> skip fi,
               FAILED; LINE(TEXT_CLIENT_FAILED_2); goto wyrejestruj)));
        k++
    :: else -> break
    od;

    /* In the chair: the wake-up, the haircut and the goodbye line, the
     * chair freed, the place given back, then the deregistration */
    VARIANT_GIVE_WAKE(WAKE_UP);
    VARIANT_CUT(STEP(atomic { HAIRCUT; SLEEP; GOODBYE }));
    VARIANT_LEAVE_CHAIR(FREE_CHAIR(skip));
    VARIANT_LEAVE_SHOP(GIVE_PLACE(LEFT; LAST_STEP));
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
        if :: fotel -> naFotelu--; fotelKto = 0; VARIANT_HAIRCUT_ENDS(skip) :: else -> skip fi;
        if :: wewnatrz -> wsrodku-- :: else -> skip fi;
        k = 0;
        do
        :: k < POZYCJE -> ODDAJ(usunK, poz[k], uPoz[i * POZYCJE + k]); assert(usunK || poz[k] <= FOTELE); k++
        :: else -> break
        od;
        ODDAJ(usunM, miejsca, uMiejsca[i]);
        PLACES;
        /* The wake-up's undo (BUG_WAKE_UNDO only) takes a wake-up that
         * waits for the barber, whoever gave it. */
        if :: !usunG && budzik > 0 && uBudzik[i] < 0 -> budzacy[budzik - 1] = 0 :: else -> skip fi;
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
proctype golibroda()
{
    byte k;
    do
    :: /* Wait0(SemGolibroda): a wake-up waiting is taken, or it blocks */
       VARIANT_BEFORE_WAIT()
       atomic {
           if
           :: usunG -> BARBER_WAIT(-1 EINVAL); END(exit_0); break
           VARIANT_TAKE_WAITING(:: !usunG && budzik > 0 ->)
              budzik--; wziete++; strzyzony = budzacy[0];
              k = 0;
              do
              :: k + 1 < N -> budzacy[k] = budzacy[k + 1]; k++
              :: else -> break
              od;
              budzacy[N - 1] = 0; k = 0
           VARIANT_BLOCK_EMPTY(:: !usunG && budzik == 0 -> czeka = true)
           fi
       };
       atomic {
           if
           :: !czeka ->
              /* the wait returned, and the line */
              BARBER_WAIT(0);
              VARIANT_BARBER_LINE(BARBER_LINE);
              VARIANT_SERVED(strzyzony = 0)
           VARIANT_WOKEN_BY_REMOVAL(:: czeka && usunG -> czeka = false; BARBER_WAIT(-1 EIDRM); END(exit_0); break)
#ifdef EINTR
           :: czeka && !usunG && przerwy > 0 AFTER(AT_EINTR) ->
              przerwy--; czeka = false; BARBER_EINTR /* made again */
#endif
           fi
       }
    od;
    golibrodaSkonczyl = true;
    /* a line for every wake-up but those left in the set at its removal */
    assert(przerwane || ciecia + zostaly == dane)
}

/* main, parent: make the four sets, fork the barber and every client (each
 * may then arrive at any moment), the PRZERWA s after the last fork, wait until
 * no client is registered, remove the sets. Under INTERRUPT the removal may
 * begin at any moment instead (przerwij). */
#ifdef INTERRUPT
#define WAIT_FOR(c) if :: c :: true AFTER(AT_INTERRUPT) -> przerwane = true; goto usuwa fi
#else
#define WAIT_FOR(c) c
#endif
/* utworzSemafor: a set made, its members set from the highest down, each
 * to its start value (the base's, or a variant's: FOTELE, MIEJSCA_NA_START) */
#define MAKE(S) MAKE_(S)
#define MAKE_(S) printf(XSTR(@@ 0 semget CZLONKI_##S 600 = NR(S)\n)); \
    j = CZLONKI_##S; do :: j > 0 -> j--; SEM(S, j) = START_OF_##S(j); \
                               printf(XSTR(@@ 0 setval NR(S) %d %d = 0\n), j, START_OF_##S(j)) \
                     :: else -> break od
#define START_OF_SemPoczekalnia(m) (m == FOTEL -> FOTELE : START_SemPoczekalnia)
#define START_OF_SemPojemnoscPoczekalni(m) MIEJSCA_NA_START
#define START_OF_SemGolibroda(m) START_SemGolibroda
#define START_OF_SemProcesy(m) START_SemProcesy
#define FORK(o) printf(XSTR(@@ 0 fork = %d\n), o); printf(XSTR(@@ %d start\n), o)
/* a set removed; the wake-ups left in SemGolibroda counted as it goes */
#define RMID(S) RMID_(S)
#define FREE(m) poz[m] == 1
#define RMID_(S) usun[NR(S)] = true; printf(XSTR(@@ 0 rmid NR(S) = 0\n)); REMOVED_##S
#define REMOVED_SemPoczekalnia skip
#define REMOVED_SemPojemnoscPoczekalni skip
#define REMOVED_SemGolibroda zostaly = budzik
#define REMOVED_SemProcesy skip
init
{
    byte j;
    atomic {
        /* the sets in the order the program makes them */
        MAKE(ZESTAW_1); MAKE(ZESTAW_2); MAKE(ZESTAW_3); MAKE(ZESTAW_4);
        run golibroda(); FORK(1);
        j = 0;
        do
        :: j < N -> run klient(j); j++; FORK(j + 1)
        :: else -> break
        od;
        printf("@@ 0 sleep %d\n", PRZERWA)
    }
#ifdef TIMING_ARRIVAL
    WAIT_FOR(rejestracje == N);
#endif
    /* WaitNull0(SemProcesy) */
    WAIT_FOR(atomic { procesy == 0 -> printf(XSTR(@@ 0 semop NR_SemProcesy 1 0 +0 UNDO = 0\n)) });
    /* What the shop must show when the parent tears it down. */
    atomic {
        assert(odeszli == N);                     /* every client done with it */
        assert(obsluzeni + odeslani + zmarliWDrodze == N); /* served plus turned away */
        assert(weszli == doFotela + zmarliPrzedFotelem);   /* whoever got in reached the chair */
        assert(wsrodku == 0 && miejsca == MIEJSCA && KAZDA(POZYCJE, FREE));
        /* a line for every wake-up, or the barber has taken it and its
         * line is to come, or it still waits in the set */
        assert(ciecia + (strzyzony > 0 -> 1 : 0) + budzik == dane);
        /* nothing is excused with no death: no wake-up is left waiting */
        assert(zmarli > 0 || budzik == 0);
        /* one left waiting is a dead client's */
        j = 0;
        do
        :: j < budzik -> assert(martwy[budzacy[j] - 1]); j++
        :: else -> break
        od;
        j = 0
    }
usuwa:
    /* usunSemafory, one set after the other, in the program's order */
    atomic { RMID(USUWANY_1) };
    atomic { RMID(USUWANY_2) };
    atomic { RMID(USUWANY_3) };
    atomic { RMID(USUWANY_4) };
    atomic {
        koniec = true;
        if :: przerwane -> END(signal_15) :: else -> END(exit_0) fi
    }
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
