// Semaphore toolkit of the barber shop: every semaphore call of the program
// goes through these functions. Each returns 1 when its kernel call failed and
// 0 when it succeeded (utworzSemafor: the set identifier, or -1).
#ifndef FRYZJER_HPP
#define FRYZJER_HPP

#include <errno.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/types.h>

// The program declares this itself: the C library leaves semctl's fourth
// argument to the caller.
union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
    struct seminfo *__buf;
};

static inline int ustawSemafor(int id, int val, int numer)
{
    union semun unia_sem;
    unia_sem.val = val;
    return semctl(id, numer, SETVAL, unia_sem) == -1 ? 1 : 0;
}

static inline int usunSemafor(int id)
{
    // IPC_RMID does not read it; zeroed so no indeterminate value is copied.
    union semun unia_sem = {};
    return semctl(id, 0, IPC_RMID, unia_sem) == -1 ? 1 : 0;
}

// Owner-only: every process of the shop runs as the same user, and a set
// that others may alter lets any local user stall or corrupt a running shop.
static inline int utworzSemafor(int num, int val)
{
    int sem_id = semget(IPC_PRIVATE, num, 0600);
    if (sem_id == -1)
        return -1;
    num--;
    while (num >= 0) {
        if (ustawSemafor(sem_id, val, num)) {
            // A half-made set would outlive the program in the kernel.
            usunSemafor(sem_id);
            return -1;
        }
        num--;
    }
    return sem_id;
}

// One operation on one member, in a call of its own. A wait that Ctrl-Z and
// fg, or a tracer, interrupted was not performed, so it is made again; the
// program's only handler never returns, so no interruption meant to end the
// run comes back here.
static inline int operacja(int id, int num, int op, int flagi)
{
    struct sembuf bufor_sem = {(unsigned short)num, (short)op, (short)flagi};
    int wynik;
    do
        wynik = semop(id, &bufor_sem, 1);
    while (wynik == -1 && errno == EINTR);
    return wynik == -1 ? 1 : 0;
}

static inline int Wait0(int id) { return operacja(id, 0, -1, SEM_UNDO); }
static inline int WaitID(int id, int num) { return operacja(id, num, -1, SEM_UNDO); }
static inline int WaitNull0(int id) { return operacja(id, 0, 0, SEM_UNDO); }
static inline int WaitNullID(int id, int num) { return operacja(id, num, 0, SEM_UNDO); }
static inline int Signal0(int id) { return operacja(id, 0, 1, SEM_UNDO); }
static inline int SignalID(int id, int num) { return operacja(id, num, 1, SEM_UNDO); }
// An increment the kernel never takes back when its giver ends.
static inline int SignalNoUndo0(int id) { return operacja(id, 0, 1, 0); }

#endif
