// The semaphore toolkit and the two roles, against the real kernel.
// Processes that block are children with a bound; they are synchronised with
// the kernel's own counts of waiters (GETNCNT, GETZCNT), never with sleeps.
#include <dlfcn.h>
#include <stdarg.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "harness/harness.hpp"
#include "harness/record.h"
#include "shop.hpp"

// The program itself, with its main out of the way, so the tests reach its
// file-local functions and its roles.
#define main fryzjer_main
#include "../src/fryzjer.cpp"
#undef main

namespace {

int value(int id, int member) { return semctl(id, member, GETVAL, semun{}); }


// A child running fn; its exit status is fn's result. Killed and reaped at the
// end of the test whatever happens.
struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
};

class Toolkit : public ::testing::Test {
protected:
    std::vector<int> sets;
    std::vector<Child> children;

    int make(int num, int val)
    {
        int id = utworzSemafor(num, val);
        if (id != -1)
            sets.push_back(id);
        return id;
    }

    Child spawn(std::function<int()> fn)
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        Child c;
        c.pid = fork();
        if (c.pid == 0) {
            close(p[0]);
            dup2(p[1], 1);
            _exit(fn());
        }
        close(p[1]);
        c.out = p[0];
        children.push_back(c);
        return c;
    }

    // Waits, bounded, until cond holds.
    static bool until(std::function<bool()> cond, double seconds = 10)
    {
        double end = now() + seconds;
        while (!cond()) {
            if (now() > end)
                return false;
            sched_yield();
            timespec pause = {0, 200000};
            nanosleep(&pause, nullptr);
        }
        return true;
    }

    // The child's exit status, or -1 if it has not ended within the bound.
    static int status(Child &c, double seconds = 10)
    {
        int st = 0;
        pid_t r = 0;
        if (!until([&] { return (r = waitpid(c.pid, &st, WNOHANG)) != 0; }, seconds) || r < 0)
            return -1;
        c.pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

    static bool alive(const Child &c)
    {
        int st;
        return waitpid(c.pid, &st, WNOHANG) == 0;
    }

    static std::string output(Child &c)
    {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = read(c.out, buf, sizeof buf)) > 0)
            s.append(buf, (size_t)n);
        return s;
    }

    void TearDown() override
    {
        for (const Child &c : children) {
            if (c.pid > 0) {
                kill(c.pid, SIGKILL);
                waitpid(c.pid, nullptr, 0);
            }
            close(c.out);
        }
        for (int id : sets)
            semctl(id, 0, IPC_RMID, semun{});
        rec::on = false;
        rec::calls.clear();
    }
};

TEST_F(Toolkit, CreatesOwnerOnlySetsWithEveryMemberAtTheStartValue)
{
    const struct { int num, val; } cases[] = {{5, 1}, {1, 5}, {1, 0}, {3, 32767}};
    for (auto c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + " members at " + std::to_string(c.val));
        // Each case on its own: a failed step ends that case alone.
        [&] {
            int id = make(c.num, c.val);
            ASSERT_NE(id, -1);
            semid_ds ds;
            semun arg;
            arg.buf = &ds;
            ASSERT_EQ(semctl(id, 0, IPC_STAT, arg), 0);
            EXPECT_EQ(ds.sem_nsems, (unsigned long)c.num);
            EXPECT_EQ(ds.sem_perm.mode & 0777, 0600u);
            for (int m = 0; m < c.num; m++)
                EXPECT_EQ(value(id, m), c.val) << "member " << m;
        }();
    }
}

TEST_F(Toolkit, SetsTheMembersFromTheHighestDown)
{
    rec::on = true;
    ASSERT_NE(make(5, 1), -1);
    rec::on = false;
    std::vector<std::pair<int, int>> want = {
        {4, SETVAL}, {3, SETVAL}, {2, SETVAL}, {1, SETVAL}, {0, SETVAL}};
    EXPECT_EQ(rec::calls, want);
}

TEST_F(Toolkit, FailedCreationSetsNothingAndLeavesNoSet)
{
    std::set<int> before = sets_in_namespace();
    rec::on = true;
    // More members than a set may have: the kernel refuses the set itself.
    EXPECT_EQ(make(100000, 1), -1);
    EXPECT_TRUE(rec::calls.empty());
    // A start value above the kernel's maximum: the set is made, its first
    // member refused, and the half-made set removed again.
    EXPECT_EQ(make(3, 40000), -1);
    rec::on = false;
    std::vector<std::pair<int, int>> want = {{2, SETVAL}, {0, IPC_RMID}};
    EXPECT_EQ(rec::calls, want);
    EXPECT_EQ(sets_in_namespace(), before);
}

TEST_F(Toolkit, EveryOperationFlagsAKernelFailure)
{
    int id = make(1, 1);
    ASSERT_NE(id, -1);
    // Index 3 of a one-member set, and then a removed set.
    EXPECT_EQ(WaitID(id, 3), 1);
    EXPECT_EQ(SignalID(id, 3), 1);
    EXPECT_EQ(WaitNullID(id, 3), 1);
    EXPECT_EQ(ustawSemafor(id, 1, 3), 1);
    EXPECT_EQ(value(id, 0), 1);
    EXPECT_EQ(usunSemafor(id), 0);
    EXPECT_EQ(usunSemafor(id), 1);
    std::function<int()> ops[] = {
        [&] { return Wait0(id); },       [&] { return WaitID(id, 0); },
        [&] { return WaitNull0(id); },   [&] { return WaitNullID(id, 0); },
        [&] { return Signal0(id); },     [&] { return SignalID(id, 0); },
        [&] { return NoWait0(id); },     [&] { return ustawSemafor(id, 1, 0); },
        [&] { return SignalNoUndo0(id); },
    };
    for (size_t i = 0; i < sizeof ops / sizeof ops[0]; i++) {
        SCOPED_TRACE("operation " + std::to_string(i));
        EXPECT_EQ(ops[i](), 1);
    }
}

TEST_F(Toolkit, SucceedingOperationsChangeTheMemberTheyName)
{
    int id = make(5, 1);
    ASSERT_NE(id, -1);
    EXPECT_EQ(WaitID(id, 3), 0);
    EXPECT_EQ(value(id, 3), 0);
    EXPECT_EQ(WaitNullID(id, 3), 0);
    EXPECT_EQ(SignalID(id, 3), 0);
    EXPECT_EQ(Wait0(id), 0);
    EXPECT_EQ(value(id, 0), 0);
    EXPECT_EQ(WaitNull0(id), 0);
    EXPECT_EQ(Signal0(id), 0);
    EXPECT_EQ(ustawSemafor(id, 7, 2), 0);
    const int want[] = {1, 1, 7, 1, 1};
    for (int m = 0; m < 5; m++)
        EXPECT_EQ(value(id, m), want[m]) << "member " << m;
}

TEST_F(Toolkit, NoWaitFailsAtOnceOnAnEmptyMember)
{
    int id = make(1, 0);
    ASSERT_NE(id, -1);
    Child c = spawn([&] { return NoWait0(id); });
    EXPECT_EQ(status(c), 1); // a blocked call would not end within the bound
    EXPECT_EQ(value(id, 0), 0);
    ustawSemafor(id, 1, 0);
    EXPECT_EQ(NoWait0(id), 0);
    EXPECT_EQ(value(id, 0), 0);
}

TEST_F(Toolkit, WaitForZeroReturnsAtOnceOnZeroAndBlocksOtherwise)
{
    int id = make(4, 0);
    ASSERT_NE(id, -1);
    EXPECT_EQ(WaitNull0(id), 0);
    EXPECT_EQ(WaitNullID(id, 3), 0);

    struct { int member; std::function<int()> wait; } cases[] = {
        {0, [&] { return WaitNull0(id); }},
        {3, [&] { return WaitNullID(id, 3); }},
    };
    for (auto &w : cases) {
        SCOPED_TRACE("member " + std::to_string(w.member));
        ustawSemafor(id, 2, w.member);
        [&] {
            Child c = spawn(w.wait);
            ASSERT_TRUE(until([&] { return semctl(id, w.member, GETZCNT, semun{}) == 1; }));
            EXPECT_TRUE(alive(c));
            WaitID(id, w.member);
            EXPECT_TRUE(alive(c)); // still 1
            WaitID(id, w.member);
            EXPECT_EQ(status(c), 0);
        }();
        ustawSemafor(id, 0, w.member);
    }
}

TEST_F(Toolkit, ABlockedWaitReturnsWhenItsUnitComesAndFailsWhenTheSetGoes)
{
    struct { const char *name; int member; bool remove; std::function<int(int)> wait; } cases[] = {
        {"Wait0, unit given", 0, false, [](int id) { return Wait0(id); }},
        {"WaitID, unit given", 2, false, [](int id) { return WaitID(id, 2); }},
        {"Wait0, set removed", 0, true, [](int id) { return Wait0(id); }},
        {"WaitID, set removed", 2, true, [](int id) { return WaitID(id, 2); }},
    };
    for (auto &w : cases) {
        SCOPED_TRACE(w.name);
        [&] {
            int id = make(3, 0);
            ASSERT_NE(id, -1);
            int member = w.member;
            Child c = spawn([&] { return w.wait(id); });
            ASSERT_TRUE(until([&] { return semctl(id, member, GETNCNT, semun{}) == 1; }));
            EXPECT_TRUE(alive(c));
            if (w.remove)
                EXPECT_EQ(usunSemafor(id), 0);
            else
                EXPECT_EQ(SignalID(id, member), 0);
            EXPECT_EQ(status(c), w.remove ? 1 : 0);
        }();
    }
}

int handled_in = -1;
// Marks on member 1 that the handler ran: the test then knows the wait was
// interrupted before it looks for the wait again.
void on_signal(int)
{
    struct sembuf mark = {1, 1, 0};
    (void)!semop(handled_in, &mark, 1);
}

// A handler that returns, a stop and a resume (Ctrl-Z, fg, a tracer) each
// make the kernel fail a blocked semop with EINTR; the wait is made again,
// takes its unit when it comes, and nothing is counted twice.
TEST_F(Toolkit, AnInterruptedWaitIsMadeAgain)
{
    struct { const char *name; std::function<void(pid_t)> interrupt; } cases[] = {
        {"a handler that returns", [](pid_t p) {
             kill(p, SIGUSR1);
             until([] { return semctl(handled_in, 1, GETVAL, semun{}) == 1; });
         }},
        {"stopped and resumed", [](pid_t p) {
             kill(p, SIGSTOP);
             int st;
             waitpid(p, &st, WUNTRACED);
             kill(p, SIGCONT);
         }},
    };
    for (auto &w : cases) {
        SCOPED_TRACE(w.name);
        [&] {
            int id = make(2, 0);
            ASSERT_NE(id, -1);
            handled_in = id;
            Child c = spawn([&] {
                struct sigaction sa = {};
                sa.sa_handler = on_signal;
                sa.sa_flags = SA_RESTART; // semop is not restarted all the same
                sigaction(SIGUSR1, &sa, nullptr);
                return Wait0(id);
            });
            ASSERT_TRUE(until([&] { return semctl(id, 0, GETNCNT, semun{}) == 1; }));
            w.interrupt(c.pid);
            // Interrupted, the wait leaves the queue; made again, it is back.
            ASSERT_TRUE(until([&] { return semctl(id, 0, GETNCNT, semun{}) == 1; }));
            EXPECT_TRUE(alive(c));
            EXPECT_EQ(SignalID(id, 0), 0);
            EXPECT_EQ(status(c), 0);
            // The one unit it took, given back by the kernel at the child's end.
            EXPECT_EQ(value(id, 0), 1);
        }();
    }
}

TEST_F(Toolkit, TheKernelUndoesWhatAProcessHeldWhenItEnds)
{
    int id = make(5, 1);
    ASSERT_NE(id, -1);
    struct { const char *what; int member, start, end; std::function<int()> op; } cases[] = {
        {"a position taken and never given back", 2, 1, 1, [&] { return WaitID(id, 2); }},
        {"a place taken without waiting", 0, 1, 1, [&] { return NoWait0(id); }},
        {"a lone increment", 3, 0, 0, [&] { return SignalID(id, 3); }},
        {"a balanced pair", 4, 1, 1, [&] { return WaitID(id, 4) | SignalID(id, 4); }},
        // The barber's wake-up: it stays for the barber after its giver ends.
        {"an increment without undo", 0, 0, 1, [&] { return SignalNoUndo0(id); }},
    };
    for (auto &u : cases) {
        SCOPED_TRACE(u.what);
        ustawSemafor(id, u.start, u.member);
        Child c = spawn([&] { return u.op() ? 1 : 0; });
        EXPECT_EQ(status(c), 0);
        EXPECT_EQ(value(id, u.member), u.end);
    }
}

TEST_F(Toolkit, AnUndoneIncrementThatWasConsumedCostsNothing)
{
    int id = make(1, 0);
    ASSERT_NE(id, -1);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Child c = spawn([&] {
        close(go[1]);
        int r = Signal0(id);
        char b;
        (void)!read(go[0], &b, 1); // hold on until the unit is consumed
        return r;
    });
    ASSERT_TRUE(until([&] { return value(id, 0) == 1; }));
    sembuf take = {0, -1, 0}; // without undo: a barber that took the wake-up and stays
    ASSERT_EQ(semop(id, &take, 1), 0);
    close(go[1]);
    EXPECT_EQ(status(c), 0);
    EXPECT_EQ(value(id, 0), 0); // not -1
    close(go[0]);
}

// The roles, on sets of the test's own.
class Roles : public Toolkit {
protected:
    void SetUp() override
    {
        SemPoczekalnia = make(5, 1);
        SemPojemnoscPoczekalni = make(1, 5);
        SemGolibroda = make(1, 0);
        SemProcesy = make(1, 0);
        ASSERT_NE(SemProcesy, -1);
    }
    static int waiting_on(int member) { return semctl(SemPoczekalnia, member, GETNCNT, semun{}); }
    static std::vector<int> positions()
    {
        std::vector<int> v;
        for (int m = 0; m < 5; m++)
            v.push_back(value(SemPoczekalnia, m));
        return v;
    }
};

TEST_F(Roles, AClientFindingNoPlaceIsTurnedAwayAndHoldsNothing)
{
    ustawSemafor(SemPojemnoscPoczekalni, 0, 0);
    Child c = spawn([] { klient(17); return 0; });
    EXPECT_EQ(status(c), 0);
    EXPECT_EQ(output(c), std::string("17: ") + TEXT_TURNED_AWAY + "\n");
    EXPECT_EQ(value(SemPojemnoscPoczekalni, 0), 0);
    EXPECT_EQ(positions(), (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST_F(Roles, AClientWalksHandOverHandUpToTheLastOneQueued)
{
    // Positions 3 and 4 taken by others.
    WaitID(SemPoczekalnia, 3);
    WaitID(SemPoczekalnia, 4);
    Child c = spawn([] { klient(9); return 0; });
    ASSERT_TRUE(until([] { return waiting_on(3) == 1; }));
    // Holding position 2 only, right behind the one at 3, with its place.
    EXPECT_EQ(positions(), (std::vector<int>{1, 1, 0, 0, 0}));
    EXPECT_EQ(value(SemPojemnoscPoczekalni, 0), 4);
    SignalID(SemPoczekalnia, 3);
    ASSERT_TRUE(until([] { return waiting_on(4) == 1; }));
    EXPECT_EQ(positions(), (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_TRUE(alive(c));
    // Killed before the chair: the kernel gives back its position and place.
    kill(c.pid, SIGKILL);
    EXPECT_EQ(status(c), 128 + SIGKILL);
    EXPECT_EQ(positions(), (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(value(SemPojemnoscPoczekalni, 0), 5);
    EXPECT_EQ(output(c), std::string("9: ") + TEXT_CAME_IN + "\n");
}

TEST_F(Roles, AServedClientWakesTheBarberAndGivesEverythingBack)
{
    Child barber = spawn([] { Golibroda(); return 0; });
    Child c = spawn([] { klient(3); return 0; });
    EXPECT_EQ(status(c, 20), 0);
    EXPECT_EQ(output(c), std::string("3: ") + TEXT_CAME_IN + "\n3: " + TEXT_IN_CHAIR + "\n3: " +
                             TEXT_LEFT + "\n");
    EXPECT_EQ(positions(), (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_EQ(value(SemPojemnoscPoczekalni, 0), 5);
    // The barber took the wake-up (the client's 3 s in the chair gave it
    // time), and leaves its loop silently once its set is gone.
    ASSERT_TRUE(until([] { return semctl(SemGolibroda, 0, GETNCNT, semun{}) == 1; }));
    EXPECT_EQ(value(SemGolibroda, 0), 0);
    EXPECT_EQ(usunSemafor(SemGolibroda), 0);
    EXPECT_EQ(status(barber), 0);
    EXPECT_EQ(output(barber), std::string(TEXT_BARBER) + "\n");
}

// One client served, as main runs it in a child (registration, klient(),
// deregistration), its calls recorded and walked through the client's
// table of the trace check: a client whose calls come in another order,
// or with other flags, fails here, not only in a whole run.
TEST_F(Roles, AClientsCallsFollowItsRolesTable)
{
    const char *tracecheck = getenv("TRACECHECK");
    if (!tracecheck || access(tracecheck, X_OK) != 0)
        GTEST_SKIP() << "TRACECHECK names the trace check, built";
    char path[] = "/tmp/toolkit-client-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    close(fd);
    Child barber = spawn([] { Golibroda(); return 0; });
    ASSERT_TRUE(until([] { return semctl(SemGolibroda, 0, GETNCNT, semun{}) == 1; }));
    double start = now();
    Child c = spawn([&] {
        rec::set_ids[0] = SemPoczekalnia, rec::set_ids[1] = SemPojemnoscPoczekalni;
        rec::set_ids[2] = SemGolibroda, rec::set_ids[3] = SemProcesy;
        rec::trace = fopen(path, "w");
        fprintf(rec::trace, "process 18 %d\n0 start\n", (int)getpid());
        int r = Signal0(SemProcesy) || (klient(17), Wait0(SemProcesy));
        fclose(rec::trace);
        rec::trace = nullptr;
        return r;
    });
    EXPECT_EQ(status(c), 0);
    EXPECT_LT(now() - start, 1.0); // the haircut's sleep recorded, not slept
    std::string cmd = std::string(tracecheck) + " --role client " + path + " exit_0 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    EXPECT_EQ(pclose(p), 0) << out;
    unlink(path);
    usunSemafor(SemGolibroda);
    EXPECT_EQ(status(barber), 0);
}

TEST_F(Roles, TheBarberCountsWakeUpsGivenBeforeItWaits)
{
    Signal0(SemGolibroda);
    Signal0(SemGolibroda);
    sembuf keep = {0, 1, 0}; // and one whose giver stays, without undo
    ASSERT_EQ(semop(SemGolibroda, &keep, 1), 0);
    // The test process's own two increments carry undo; the barber is a child.
    Child barber = spawn([] { Golibroda(); return 0; });
    ASSERT_TRUE(until([] { return semctl(SemGolibroda, 0, GETNCNT, semun{}) == 1; }));
    usunSemafor(SemGolibroda);
    EXPECT_EQ(status(barber), 0);
    std::string line = std::string(TEXT_BARBER) + "\n";
    EXPECT_EQ(output(barber), line + line + line);
}

// No test may leave a set behind.
class NoLeftovers : public ::testing::Environment {
public:
    std::set<int> before;
    void SetUp() override { before = sets_in_namespace(); }
    void TearDown() override { EXPECT_EQ(sets_in_namespace(), before) << "sets left behind"; }
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Its own IPC namespace where it may, so that a leak is seen and dies
    // with the test.
    if (unshare(CLONE_NEWIPC) != 0)
        fprintf(stderr, "toolkit_test: no IPC namespace of its own; sharing the machine's\n");
    ::testing::AddGlobalTestEnvironment(new NoLeftovers);
    return RUN_ALL_TESTS();
}
