// The sleeping-barber shop: one barber and 1000 client processes, forked from
// this program, that meet only in four System V semaphore sets.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fryzjer.hpp"
#include "sklep.hpp"

// Not static, nor is NoWait0: the object file is a deliverable of its own,
// and its test looks for these symbols in it.
int SemPoczekalnia = -1;         // queue positions 0 to 4, 1 while free; 4 is the chair
int SemPojemnoscPoczekalni = -1; // free places in the shop
int SemGolibroda = -1;           // wake-ups given to the barber and not yet taken
int SemProcesy = -1;             // client processes registered and not yet ended

int NoWait0(int id) { return operacja(id, 0, -1, IPC_NOWAIT | SEM_UNDO); }

// "fryzjer: CO: why" on standard error. strerrordesc_np, not strerror: the
// handlers call it too.
static void zglos(const char *co, int blad)
{
    const char *dlaczego = strerrordesc_np(blad);
    char tekst[256];
    int n = snprintf(tekst, sizeof tekst, "fryzjer: %s: %s\n", co, dlaczego ? dlaczego : "Unknown error");
    if (n > (int)sizeof tekst - 1)
        n = (int)sizeof tekst - 1;
    (void)!write(2, tekst, (size_t)n);
}

// A line cut short by a full disk is taken off a regular file again, so
// the log stays whole lines; ZAPISANE bytes of it went out.
static void cofnijUrwana(size_t zapisane)
{
    struct stat st;
    if (fstat(1, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    off_t koniec = lseek(1, 0, SEEK_CUR);
    if (koniec >= (off_t)zapisane && ftruncate(1, koniec - (off_t)zapisane) == 0)
        lseek(1, koniec - (off_t)zapisane, SEEK_SET);
}

// One line in as few writes as it takes: a non-blocking output is waited
// for, not dropped, and a short write is completed. Under PIPE_BUF a write
// to a pipe is whole, so lines of different processes never mix. 0, or the
// errno of the write that failed.
static int zapisz(const char *linia, size_t dlugosc)
{
    size_t zapisane = 0;
    while (zapisane < dlugosc) {
        ssize_t n = write(1, linia + zapisane, dlugosc - zapisane);
        if (n > 0) {
            zapisane += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd wyjscie = {1, POLLOUT, 0};
            poll(&wyjscie, 1, -1);
            continue;
        }
        int blad = n < 0 ? errno : EIO;
        if (zapisane > 0)
            cofnijUrwana(zapisane);
        return blad;
    }
    return 0;
}

static int wypiszV(const char *format, va_list reszta)
{
    char linia[128];
    int n = vsnprintf(linia, sizeof linia, format, reszta);
    if (n > (int)sizeof linia - 1)
        n = (int)sizeof linia - 1;
    return zapisz(linia, (size_t)n);
}

// A line of the barber or a client. Unwritten, it ends the process: what it
// holds in the sets the kernel's undo gives back.
static void wypisz(const char *format, ...)
{
    va_list reszta;
    va_start(reszta, format);
    int blad = wypiszV(format, reszta);
    va_end(reszta);
    if (blad)
        _exit(BLAD_WYJSCIA + blad);
}

// A line of the parent: 0, or the errno when it could not be written.
static int wypiszRodzic(const char *tekst)
{
    return zapisz(tekst, strlen(tekst));
}

void klient(int numerKlienta)
{
    int numer_w_kolejce = 0;

    // A client never waits for a place: full means gone.
    if (NoWait0(SemPojemnoscPoczekalni)) {
        wypisz("%d: " TEKST_KURCZE "\n", numerKlienta);
        return;
    }
    wypisz("%d: " TEKST_WSZEDLEM "\n", numerKlienta);

    if (WaitID(SemPoczekalnia, numer_w_kolejce)) {
        wypisz("%d: " TEKST_BLAD_0 "\n", numerKlienta);
        return;
    }
    numer_w_kolejce++;

    // Hand over hand: the position behind is let go only once the next is
    // held, so nobody overtakes inside the queue. What this client still
    // holds when it returns early, the kernel's undo gives back at its end.
    while (numer_w_kolejce < POZYCJE) {
        if (WaitID(SemPoczekalnia, numer_w_kolejce)) {
            wypisz("%d: " TEKST_BLAD_1 "\n", numerKlienta);
            return;
        }
        if (SignalID(SemPoczekalnia, numer_w_kolejce - 1)) {
            wypisz("%d: " TEKST_BLAD_2 "\n", numerKlienta);
            return;
        }
        numer_w_kolejce++;
    }

    wypisz("%d: " TEKST_DOSZEDLEM "\n", numerKlienta);
    // Without undo: a barber blocked in its wait takes the wake-up inside
    // this call, so an undo at this client's end could only withdraw a unit
    // the barber has not taken yet, and that unit may be the next client's
    // (a barber briefly out of its wait: a stop and continue, a tracer).
    SignalNoUndo0(SemGolibroda);
    sleep(STRZYZENIE);
    wypisz("%d: " TEKST_DZIEKUJE "\n", numerKlienta);

    if (SignalID(SemPoczekalnia, numer_w_kolejce - 1)) {
        wypisz("%d: " TEKST_BLAD_3 "\n", numerKlienta);
        return;
    }
    // The place goes back only after the chair: at most five are ever inside.
    Signal0(SemPojemnoscPoczekalni);
}

void Golibroda()
{
    // Ends when its set is removed at the end of the run.
    while (!Wait0(SemGolibroda))
        wypisz(TEKST_FRYZJER "\n");
}

// Tries every removal even after one fails: a set left behind stays in the
// kernel, and while SemGolibroda stays the barber stays blocked on it. 0,
// or the errno of the first removal that failed.
static int usunSemafory()
{
#define ZESTAW(zestaw) zestaw,
    const int zestawy[] = {USUWANIE(ZESTAW)};
#undef ZESTAW
    int blad = 0;
    for (int zestaw : zestawy)
        if (zestaw != -1 && usunSemafor(zestaw) && !blad)
            blad = errno;
    return blad;
}

// The signals that end a run; the handler removes the sets first. SIGCHLD
// comes after them: the parent takes it over as well, and gives it back.
static const int przerwania[6] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD};
static const int ile = 5;

// The five, and SIGCHLD: none of their handlers may run inside another.
static void zestawPrzerwan(sigset_t *zestaw)
{
    sigemptyset(zestaw);
    for (int i = 0; i <= ile; i++)
        sigaddset(zestaw, przerwania[i]);
}

// The dispositions and the mask the program started with: a child runs
// with them, and the parent ends with them, so that a signal held back
// during its teardown ends it afterwards.
static void przywrocSygnaly(const struct sigaction *dotad, const sigset_t *maska)
{
    for (int i = 0; i <= ile; i++)
        sigaction(przerwania[i], &dotad[i], NULL);
    sigprocmask(SIG_SETMASK, maska, NULL);
}

// The output's error that a child's end tells: a line it could not write
// (its status, BLAD_WYJSCIA and the errno). 0 for any other end.
static int bladZeStatusu(int status)
{
    if (WIFEXITED(status) && WEXITSTATUS(status) > BLAD_WYJSCIA)
        return WEXITSTATUS(status) - BLAD_WYJSCIA;
    return 0;
}

// Reaps ended children, all of them when CZEKAJ (then until none is left):
// the first output error one of them tells, or what *BLAD already held.
static void zbierzDzieci(int czekaj, int *blad)
{
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, czekaj ? 0 : WNOHANG)) > 0 || (pid == -1 && errno == EINTR))
        if (pid > 0 && !*blad)
            *blad = bladZeStatusu(status);
}

// The sets go, and the children with them, with the interruptions held back:
// the handler would remove the sets a second time, and their identifiers
// may already be another program's. Once the sets are gone every child ends
// within a haircut: the barber's wait fails, and so does a client's next
// operation. Waited for, so that when the parent's status is seen no process
// of the run is alive and no line of it comes later; not while a set is
// left, as the barber could be blocked on it for good. The errno of the
// first removal that failed, or 0; an output error a child tells as it ends
// goes to *WYJSCIE.
static int zamknijSklep(int *wyjscie)
{
    sigset_t zablokowane;
    zestawPrzerwan(&zablokowane);
    sigprocmask(SIG_BLOCK, &zablokowane, NULL);
    int blad = usunSemafory();
    if (!blad)
        zbierzDzieci(1, wyjscie);
    return blad;
}

// Runs in the parent only (children get their dispositions back before
// these signals are unblocked). Removing the sets ends the barber and every
// client that is still in the shop; then the parent dies by the same
// signal. The handler stays in place until then, and all five are held back
// while it runs, so a second signal (timeout sends three) waits for the
// removal instead of killing the parent with the sets still there.
static void przerwij(int sygnal)
{
    int wyjscie = 0;
    zamknijSklep(&wyjscie);
    signal(sygnal, SIG_DFL);
    sigset_t ten;
    sigemptyset(&ten);
    sigaddset(&ten, sygnal);
    sigprocmask(SIG_UNBLOCK, &ten, NULL);
    raise(sygnal);
}

// The output failed (BLAD, its errno): the run ends as when its reader has
// gone. The sets go, every child ends, then the one message. With SIGPIPE
// handled (a pipe's reader gone) the parent dies by it instead, as a write
// into the pipe would end it. 1, the parent's status.
static int koniecWyjscia(int blad)
{
    if (blad == EPIPE)
        kill(getpid(), SIGPIPE);
    int inny = 0;
    zamknijSklep(&inny);
    zglos("standard output", blad);
    return 1;
}

// SIGCHLD, unblocked in the final wait alone: a child that could not write
// its line ends the run at once, not once every client inside is served.
static void dzieckoSkonczylo(int)
{
    int zapisany = errno; // the wait's own error, if it has just failed
    int blad = 0;
    zbierzDzieci(0, &blad);
    if (blad)
        _exit(koniecWyjscia(blad));
    errno = zapisany;
}

// The reader of a pipe on standard output has gone (head, a quit less): no
// line of the run can be seen any more. A terminal or a file never shows it.
static int niktNieCzyta()
{
    struct pollfd wyjscie = {1, 0, 0};
    return poll(&wyjscie, 1, 0) == 1 && (wyjscie.revents & POLLERR);
}

// What a child is, by its ordinal: the first is the barber, every later one
// client ordinal - 1, registered for its whole visit. Its exit status.
static int dziecko(int counter)
{
    if (counter == GOLIBRODA_PORZADKOWY) {
        Golibroda();
        return 0;
    }
    if (Signal0(SemProcesy)) {
        wypisz("c%d: " TEKST_REJESTRACJA "\n", counter);
        return 1;
    }
    klient(counter - 1);
    if (Wait0(SemProcesy)) {
        wypisz("c%d: " TEKST_WYREJESTROWANIE "\n", counter);
        return 1;
    }
    return 0;
}

// Interruptions are held back while sets are made and while forking, so the
// handler never meets a half-made set or runs in a fresh child. A line the
// parent prints into a closed pipe raises SIGPIPE, which waits like the
// others and then removes the sets. What the program started with is kept
// in DOTAD and MASKA. SIGCHLD is the parent's own, whatever it started as
// (ignored, ended children would take their statuses with them).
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
    obsluga.sa_handler = dzieckoSkonczylo;
    sigaction(SIGCHLD, &obsluga, &dotad[ile]);
}

// 0 when all four sets are made; a half-made shop is taken down again.
static int utworzSemafory()
{
    int blad = 0;
#define UTWORZ(zestaw, czlonkow, start)         \
    zestaw = utworzSemafor(czlonkow, start);   \
    if (zestaw == -1 && !blad)                 \
        blad = errno;
    ZESTAWY(UTWORZ)
#undef UTWORZ
    if (blad) {
        int wyjscie = wypiszRodzic(TEKST_TWORZENIE "\n");
        usunSemafory();
        zglos("creating the semaphore sets", blad);
        if (wyjscie)
            zglos("standard output", wyjscie);
        return 1;
    }
    return 0;
}

// The parent once every child is forked (or a fork failed: BLAD), with
// SIGCHLD held back in W_PRZERWIE and let through in W_CZEKANIU; WYJSCIE an
// output error met so far. It waits until no client is registered, then
// closes the shop. Its exit status.
static int koniecRodzica(int blad, int wyjscie, const sigset_t *wPrzerwie, const sigset_t *wCzekaniu)
{
    sigprocmask(SIG_SETMASK, wPrzerwie, NULL);
    // The last client forked gets the same 2 s to register as after the
    // last fork of a full run, before the count is trusted.
    if (blad)
        sleep(PRZERWA);
    zbierzDzieci(0, &wyjscie);
    if (wyjscie)
        return koniecWyjscia(wyjscie);
    sigprocmask(SIG_SETMASK, wCzekaniu, NULL);
    int czekanie = WaitNull0(SemProcesy) ? errno : 0;
    sigprocmask(SIG_SETMASK, wPrzerwie, NULL);
    if (czekanie) {
        wyjscie = wypiszRodzic(TEKST_OCZEKIWANIE "\n");
        zglos("waiting for the clients", czekanie);
        blad = 1;
    }
    int usuwanie = zamknijSklep(&wyjscie);
    if (usuwanie) {
        int w = wypiszRodzic(TEKST_USUWANIE "\n");
        if (!wyjscie)
            wyjscie = w;
        zglos("removing the semaphore sets", usuwanie);
        blad = 1;
    }
    if (wyjscie) {
        zglos("standard output", wyjscie);
        blad = 1;
    }
    return blad;
}

static const char pomoc[] =
    "Usage: fryzjer [--help | --version]\n"
    "The sleeping-barber problem with processes: one barber and %d clients,\n"
    "forked from this program, meet only in four System V semaphore sets, and\n"
    "every event is one line on standard output. With no argument it runs the\n"
    "shop; a whole run takes about %d minutes.\n"
    "\n"
    "  fryzjer-fast                     the same run, a hundred times faster\n"
    "  fryzjer > run.log; fryzjer-check run.log\n"
    "                                   whether the run kept the protocol\n"
    "  fryzjer | fryzjer-check --live   the shop on a status line as it runs\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a full run, 1 after an error (named on standard error).\n"
    "All of it: man fryzjer\n";

static const char wersja[] =
    "fryzjer " FRYZJER_VERSION "\n"
    "Copyright (C) 2026 the fryzjer authors\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// The command line: -1 when it asks for the shop (no argument at all, or
// "--" alone, the end of the options), otherwise the exit status, once the
// help, the version or the complaint is out. Nothing here makes a set or a
// process.
static int argumenty(int argc, char **argv)
{
    if (argc < 2 || (argc == 2 && strcmp(argv[1], "--") == 0))
        return -1;
    const char *tekst = NULL;
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0))
        tekst = pomoc;
    else if (argc == 2 && strcmp(argv[1], "--version") == 0)
        tekst = wersja;
    if (tekst == NULL) {
        if (argc > 2 && strcmp(argv[1], "--") != 0)
            fprintf(stderr, "fryzjer: too many arguments (see fryzjer --help)\n");
        else
            fprintf(stderr, "fryzjer: unknown argument '%s' (see fryzjer --help)\n", argv[argc > 2 ? 2 : 1]);
        return 2;
    }
    // The pauses after the first burst, the last client's included.
    int minuty = ((KLIENCI + 1 - NA_START) * PRZERWA + 30) / 60;
    int n = tekst == pomoc ? printf(pomoc, KLIENCI, minuty) : fputs(tekst, stdout);
    if (n < 0 || fflush(stdout) == EOF) {
        fprintf(stderr, "fryzjer: standard output: %s\n", strerror(errno));
        return 2;
    }
    return 0;
}

// Standard output closed or open for reading only: no line could ever be
// written, so nothing is started.
static int wyjscieZamkniete()
{
    int tryb = fcntl(1, F_GETFL);
    return tryb == -1 || (tryb & O_ACCMODE) == O_RDONLY;
}

int main(int argc, char **argv)
{
    int status = argumenty(argc, argv);
    if (status >= 0)
        return status;
    if (wyjscieZamkniete()) {
        zglos("standard output", EBADF);
        return 1;
    }

    // A file past its size limit makes the write fail (EFBIG), and the run
    // ends as for a full disk; by SIGXFSZ a writer would die before it
    // could tell, and the log would stop without a word.
    signal(SIGXFSZ, SIG_IGN);

    sigset_t zablokowane, maska, wPrzerwie, wCzekaniu;
    struct sigaction dotad[ile + 1];
    przejmijSygnaly(&zablokowane, &maska, dotad);
    // A pause is not cut short by a child's end; the final wait is.
    wPrzerwie = maska;
    sigaddset(&wPrzerwie, SIGCHLD);
    wCzekaniu = maska;
    sigdelset(&wCzekaniu, SIGCHLD);
    if (utworzSemafory()) {
        przywrocSygnaly(dotad, &maska);
        return 1;
    }

    // The barber and the first clients at once, then one client a pause.
    int blad = 0, wyjscie = 0;
    for (int counter = 1; counter <= KLIENCI + 1; counter++) {
        pid_t nowyPid = fork();
        if (nowyPid == 0) {
            przywrocSygnaly(dotad, &maska);
            return dziecko(counter);
        }
        if (nowyPid == -1) {
            int e = errno;
            wyjscie = wypiszRodzic(TEKST_PODPROCESY "\n");
            zglos("fork", e);
            blad = 1;
            break;
        }
        sigprocmask(SIG_SETMASK, &wPrzerwie, NULL);
        zbierzDzieci(0, &wyjscie);
        // A pipe's reader gone is the output failing as well, whatever
        // SIGPIPE's disposition: with our handler the sets go and the
        // parent dies by SIGPIPE; ignored, the run ends as a failure.
        if (!wyjscie && niktNieCzyta())
            wyjscie = EPIPE;
        if (wyjscie) {
            status = koniecWyjscia(wyjscie);
            przywrocSygnaly(dotad, &maska);
            return status;
        }
        if (counter > NA_START)
            sleep(PRZERWA);
        sigprocmask(SIG_BLOCK, &zablokowane, NULL);
    }
    blad = koniecRodzica(blad, wyjscie, &wPrzerwie, &wCzekaniu);
    przywrocSygnaly(dotad, &maska);
    return blad;
}
