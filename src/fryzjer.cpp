// The sleeping-barber shop: one barber and 1000 client processes, forked from
// this program, that meet only in four System V semaphore sets.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fryzjer.hpp"

// The shop's numbers, fixed: the tools that read its log keep their own copy
// (tools/shop.hpp), and the tests hold the two together.
static const int KLIENCI = 1000;  // clients, numbered 1 to KLIENCI
static const int NA_START = 6;    // clients forked at once with the barber
static const int PRZERWA = 2;     // seconds between later arrivals
static const int STRZYZENIE = 3;  // seconds in the chair
static const int MIEJSCA = 5;     // places in the shop, the chair included
static const int POZYCJE = 5;     // queue positions; the last is the chair

int SemPoczekalnia = -1;         // queue positions 0 to 4, 1 while free; 4 is the chair
int SemPojemnoscPoczekalni = -1; // free places in the shop
int SemGolibroda = -1;           // wake-ups given to the barber and not yet taken
int SemProcesy = -1;             // client processes registered and not yet ended

int NoWait0(int id) { return operacja(id, 0, -1, IPC_NOWAIT | SEM_UNDO); }

void klient(int numerKlienta)
{
    int numer_w_kolejce = 0;

    // A client never waits for a place: full means gone.
    if (NoWait0(SemPojemnoscPoczekalni)) {
        printf("%d: Kurcze, pelna poczekalnia, spadam :nie wszedl\n", numerKlienta);
        return;
    }
    printf("%d: Wszedlem i czekam w kolejce.       :w kolejce\n", numerKlienta);

    if (WaitID(SemPoczekalnia, numer_w_kolejce)) {
        printf("%d: Blad 0!\n", numerKlienta);
        return;
    }
    numer_w_kolejce++;

    // Hand over hand: the position behind is let go only once the next is
    // held, so nobody overtakes inside the queue. What this client still
    // holds when it returns early, the kernel's undo gives back at its end.
    while (numer_w_kolejce < POZYCJE) {
        if (WaitID(SemPoczekalnia, numer_w_kolejce)) {
            printf("%d: Blad 1!\n", numerKlienta);
            return;
        }
        if (SignalID(SemPoczekalnia, numer_w_kolejce - 1)) {
            printf("%d: Blad 2!\n", numerKlienta);
            return;
        }
        numer_w_kolejce++;
    }

    printf("%d: Doszedlem do Fryzjera . Moja kolej!:bede obcinany\n", numerKlienta);
    // Without undo: a barber blocked in its wait takes the wake-up inside
    // this call, so an undo at this client's end could only withdraw a unit
    // the barber has not taken yet, and that unit may be the next client's
    // (a barber briefly out of its wait: a stop and continue, a tracer).
    SignalNoUndo0(SemGolibroda);
    sleep(STRZYZENIE);
    printf("%d: Dziekuje, do widzenia!            :juz po obcieciu \n", numerKlienta);

    if (SignalID(SemPoczekalnia, numer_w_kolejce - 1)) {
        printf("%d: Blad 3!\n", numerKlienta);
        return;
    }
    // The place goes back only after the chair: at most five are ever inside.
    Signal0(SemPojemnoscPoczekalni);
}

void Golibroda()
{
    // Ends when its set is removed at the end of the run.
    while (!Wait0(SemGolibroda))
        printf("Fryzjer: Koniec drzemki, do dziela!  :wlasnie obcinam\n");
}

// Tries every removal even after one fails: a set left behind stays in the
// kernel, and while SemGolibroda stays the barber stays blocked on it.
static int usunSemafory()
{
    int zestawy[4] = {SemProcesy, SemPoczekalnia, SemGolibroda, SemPojemnoscPoczekalni};
    int blad = 0;
    for (int i = 0; i < 4; i++)
        if (zestawy[i] != -1 && usunSemafor(zestawy[i]))
            blad = 1;
    return blad;
}

// The signals that end a run; the handler removes the sets first.
static const int przerwania[5] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
static const int ile = 5;

static void zestawPrzerwan(sigset_t *zestaw)
{
    sigemptyset(zestaw);
    for (int i = 0; i < ile; i++)
        sigaddset(zestaw, przerwania[i]);
}

// The dispositions and the mask the program started with: a child runs
// with them, and the parent ends with them, so that a signal held back
// during its teardown ends it afterwards.
static void przywrocSygnaly(const struct sigaction *dotad, const sigset_t *maska)
{
    for (int i = 0; i < ile; i++)
        sigaction(przerwania[i], &dotad[i], NULL);
    sigprocmask(SIG_SETMASK, maska, NULL);
}

// Once the sets are gone every child ends within a haircut: the barber's
// wait fails, and so does a client's next operation. Waited for, so that
// when the parent's status is seen no process of the run is alive and no
// line of it comes later. Not while a set is left: the barber could be
// blocked on it for good.
static void zaczekajNaDzieci()
{
    while (waitpid(-1, NULL, 0) > 0 || errno == EINTR)
        ;
}

// The sets go, and the children with them, with the interruptions held back:
// the handler would remove the sets a second time, and their identifiers
// may already be another program's. 1 when a removal failed.
static int zamknijSklep()
{
    sigset_t zablokowane;
    zestawPrzerwan(&zablokowane);
    sigprocmask(SIG_BLOCK, &zablokowane, NULL);
    if (usunSemafory())
        return 1;
    zaczekajNaDzieci();
    return 0;
}

// Runs in the parent only (children get their dispositions back before
// these signals are unblocked). Removing the sets ends the barber and every
// client that is still in the shop; then the parent dies by the same
// signal. The handler stays in place until then, and all five are held back
// while it runs, so a second signal (timeout sends two) waits for the
// removal instead of killing the parent with the sets still there.
static void przerwij(int sygnal)
{
    zamknijSklep();
    signal(sygnal, SIG_DFL);
    sigset_t ten;
    sigemptyset(&ten);
    sigaddset(&ten, sygnal);
    sigprocmask(SIG_UNBLOCK, &ten, NULL);
    raise(sygnal);
}

// The reader of a pipe on standard output has gone (head, a quit less): no
// line of the run can be seen any more. A terminal or a file never shows it.
static int niktNieCzyta()
{
    struct pollfd wyjscie = {1, 0, 0};
    return poll(&wyjscie, 1, 0) == 1 && (wyjscie.revents & POLLERR);
}

// Ended children are collected as they go, so a run never holds more
// process slots than it has live processes; the count of clients still
// comes from SemProcesy alone.
static void pozbierajZakonczone()
{
    while (waitpid(-1, NULL, WNOHANG) > 0)
        ;
}

// What a child is, by its ordinal: the first is the barber, every later one
// client ordinal - 1, registered for its whole visit. Its exit status.
static int dziecko(int counter)
{
    if (counter == 1) {
        Golibroda();
        return 0;
    }
    if (Signal0(SemProcesy)) {
        printf("c%d: Blad 1!\n", counter);
        return 1;
    }
    klient(counter - 1);
    if (Wait0(SemProcesy)) {
        printf("c%d: Blad2!\n", counter);
        return 1;
    }
    return 0;
}

// Interruptions are held back while sets are made and while forking, so the
// handler never meets a half-made set or runs in a fresh child. A line the
// parent prints into a closed pipe raises SIGPIPE, which waits like the
// others and then removes the sets. What the program started with is kept
// in DOTAD and MASKA.
static void przejmijSygnaly(sigset_t *zablokowane, sigset_t *maska, struct sigaction *dotad)
{
    zestawPrzerwan(zablokowane);
    sigprocmask(SIG_BLOCK, zablokowane, maska);

    struct sigaction obsluga = {};
    obsluga.sa_handler = przerwij;
    obsluga.sa_mask = *zablokowane;
    for (int i = 0; i < ile; i++) {
        sigaction(przerwania[i], NULL, &dotad[i]);
        // A signal ignored at start (nohup, a background job) stays ignored.
        if (dotad[i].sa_handler != SIG_IGN)
            sigaction(przerwania[i], &obsluga, NULL);
    }
}

// 0 when all four sets are made; a half-made shop is taken down again.
static int utworzSemafory()
{
    SemPoczekalnia = utworzSemafor(POZYCJE, 1);
    SemPojemnoscPoczekalni = utworzSemafor(1, MIEJSCA);
    SemGolibroda = utworzSemafor(1, 0);
    SemProcesy = utworzSemafor(1, 0);
    if (SemPoczekalnia == -1 || SemPojemnoscPoczekalni == -1 || SemGolibroda == -1 ||
        SemProcesy == -1) {
        printf("Blad podczas tworzenia semaforow!\n");
        usunSemafory();
        return 1;
    }
    return 0;
}

// The parent once every child is forked (or a fork failed: BLAD): it waits
// until no client is registered, then closes the shop. Its exit status.
static int koniecRodzica(int blad)
{
    // The last client forked gets the same 2 s to register as after the
    // last fork of a full run, before the count is trusted.
    if (blad)
        sleep(PRZERWA);
    pozbierajZakonczone();
    if (WaitNull0(SemProcesy)) {
        printf("Blad przy oczekiwanie na procesy klientow!\n");
        blad = 1;
    }
    if (zamknijSklep()) {
        printf("Blad podczas usuwania semaforow!\n");
        blad = 1;
    }
    return blad;
}

static const char pomoc[] =
    "Usage: fryzjer [--help | --version]\n"
    "The sleeping-barber problem with processes: one barber and 1000 clients,\n"
    "forked from this program, meet only in four System V semaphore sets, and\n"
    "every event is one line on standard output. With no argument it runs the\n"
    "shop; a whole run takes about 33 minutes.\n"
    "\n"
    "  fryzjer-fast                     the same run in about 20 seconds\n"
    "  fryzjer > run.log; fryzjer-check run.log\n"
    "                                   whether the run kept the protocol\n"
    "  fryzjer | fryzjer-check --live   the shop on a status line as it runs\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a full run, 1 after an error line.\n"
    "All of it: man fryzjer\n";

// The command line: -1 when it asks for the shop (no argument at all),
// otherwise the exit status, once the help, the version or the complaint
// is out. Nothing here makes a set or a process.
static int argumenty(int argc, char **argv)
{
    if (argc < 2)
        return -1;
    const char *tekst = NULL;
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
        tekst = pomoc;
    else if (argc == 2 && strcmp(argv[1], "--version") == 0)
        tekst = "fryzjer " FRYZJER_VERSION "\n";
    if (tekst == NULL) {
        if (argc > 2)
            fprintf(stderr, "fryzjer: too many arguments (see fryzjer --help)\n");
        else
            fprintf(stderr, "fryzjer: unknown argument '%s' (see fryzjer --help)\n", argv[1]);
        return 2;
    }
    if (fputs(tekst, stdout) == EOF || fflush(stdout) == EOF) {
        fprintf(stderr, "fryzjer: standard output: %s\n", strerror(errno));
        return 2;
    }
    return 0;
}

int main(int argc, char **argv)
{
    int status = argumenty(argc, argv);
    if (status >= 0)
        return status;

    // Every line one write: lines of many processes never tear into each
    // other, and nothing is left in the buffer to be copied by fork.
    setvbuf(stdout, NULL, _IOLBF, BUFSIZ);

    sigset_t zablokowane, maska;
    struct sigaction dotad[ile];
    przejmijSygnaly(&zablokowane, &maska, dotad);
    if (utworzSemafory())
        return 1;

    // The barber and the first clients at once, then one client a pause.
    int blad = 0;
    for (int counter = 1; counter <= KLIENCI + 1; counter++) {
        pid_t nowyPid = fork();
        if (nowyPid == 0) {
            przywrocSygnaly(dotad, &maska);
            return dziecko(counter);
        }
        if (nowyPid == -1) {
            printf("Blad podczas tworzenia podprocesow!\n");
            blad = 1;
            break;
        }
        sigprocmask(SIG_SETMASK, &maska, NULL);
        pozbierajZakonczone();
        if (niktNieCzyta()) {
            // As a write into the pipe would end it, whatever SIGPIPE's
            // disposition: with our handler the sets go and the parent dies
            // by SIGPIPE; ignored, the run still ends, as a failure.
            kill(getpid(), SIGPIPE);
            zamknijSklep();
            przywrocSygnaly(dotad, &maska);
            return 1;
        }
        if (counter > NA_START)
            sleep(PRZERWA);
        sigprocmask(SIG_BLOCK, &zablokowane, NULL);
    }
    sigprocmask(SIG_SETMASK, &maska, NULL);
    blad = koniecRodzica(blad);
    przywrocSygnaly(dotad, &maska);
    return blad;
}
