/* The daemon's side of virtual time: see VirtualCoordinator.h.
 *
 * Every slot of a thread says whether it is counted as waiting ("marked"),
 * until when and on what. A thread marks itself when it begins to wait;
 * whoever ends the wait of another thread (the leader when its time has
 * come, an unlock, a signal of a condition, a cancellation, the end of a
 * joined thread) unmarks it and wakes it through its eventfd, so that the
 * count never says a thread waits that is about to run. One lock guards it
 * all; the threads block outside it, in ppoll on their eventfd.
 *
 * A signal handler cannot take the lock: it counts the signal in its
 * thread's slot and wakes it. A marked thread with a signal it has not yet
 * acted on counts as running. The master counts the signals it sends; the
 * leader lets no time pass before the process has taken them all. */

#define _GNU_SOURCE
#include "host/speed/VirtualCoordinator.h"

#include "host/speed/VirtualTime.h"

#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#define MAX_THREADS VT_MAX_THREADS
/* How long a thread may look busy while every thread is counted waiting
 * before the run is stopped (in real time: a thread that is merely between
 * marking itself and blocking is seen as running for a moment). */
#define WATCHDOG_NS ((int64_t)10 * 1000000000)
static int64_t watchdogNs = WATCHDOG_NS;
#define PAUSE_NS 50000

enum Reason { REASON_NONE = 0, REASON_DUE, REASON_SIGNALLED, REASON_KICKED, REASON_EINTR };
enum Kind { KIND_SLEEP, KIND_MUTEX, KIND_COND, KIND_SEM, KIND_JOIN };

struct Slot {
    int used;
    int haveThread;
    pthread_t thread;
    pid_t tid;
    int efd;
    int marked;
    int reason;
    int kind;
    const void* object;
    int64_t deadline;
    uint64_t order;
    atomic_uint signalsIn;
    unsigned signalsDone;
};

static struct VtCalls real;
static int active;
static int masterFd = -1;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct Slot slots[MAX_THREADS];
static int threadCount;
static int waitingCount;
static int leading;
static int awaitingGo;
static int masterGone;
static int failed;
static uint64_t runs; /* how often a thread stopped waiting */
static uint64_t runsAtIdle;
static uint64_t markOrder;
static int64_t masterSignalsSent;
static atomic_uint masterSignalsTaken;
static atomic_int mutexWaiters;
static __thread struct Slot* self __attribute__((tls_model("initial-exec")));

/* The time: a sequence lock over two halves, so that a reader takes no
 * lock (signal handlers read clocks too) and needs no 64-bit atomics. */
static atomic_uint timeSeq;
static atomic_uint timeHigh;
static atomic_uint timeLow;

int64_t vtNow(void)
{
    for (;;) {
        const unsigned before = atomic_load_explicit(&timeSeq, memory_order_acquire);
        const uint32_t high = atomic_load_explicit(&timeHigh, memory_order_relaxed);
        const uint32_t low = atomic_load_explicit(&timeLow, memory_order_relaxed);
        atomic_thread_fence(memory_order_acquire);
        if ((before & 1) == 0 && atomic_load_explicit(&timeSeq, memory_order_relaxed) == before)
            return (int64_t)((uint64_t)high << 32 | low);
    }
}

static void setNow(int64_t now)
{
    const unsigned seq = atomic_load_explicit(&timeSeq, memory_order_relaxed);
    atomic_store_explicit(&timeSeq, seq + 1, memory_order_relaxed);
    atomic_thread_fence(memory_order_release);
    atomic_store_explicit(&timeHigh, (uint32_t)((uint64_t)now >> 32), memory_order_relaxed);
    atomic_store_explicit(&timeLow, (uint32_t)now, memory_order_relaxed);
    atomic_store_explicit(&timeSeq, seq + 2, memory_order_release);
}

/* Cancellation is held off while the lock is held: the calls made under it
 * (read, write, send) are cancellation points. */
static __thread int cancelStateOutside __attribute__((tls_model("initial-exec")));

static void lockAll(void)
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelStateOutside);
    real.mutexLock(&lock);
}

static void unlockAll(void)
{
    real.mutexUnlock(&lock);
    pthread_setcancelstate(cancelStateOutside, NULL);
}

static int64_t realNs(void)
{
    struct timespec ts;
    real.clockGettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* A short real pause: ppoll of the C library itself, which nothing else
 * preloaded wraps (a wrapper of nanosleep may measure its sleep on the
 * clocks this shim moves). */
static void pauseBriefly(void)
{
    const struct timespec ts = {0, PAUSE_NS};
    int oldState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
    real.ppoll(NULL, 0, &ts, NULL);
    pthread_setcancelstate(oldState, NULL);
}

static void poke(int efd)
{
    const uint64_t one = 1;
    ssize_t ignored = write(efd, &one, sizeof one);
    (void)ignored;
}

/* ---- the master */

static void sendToMaster(char type, int64_t a, int64_t b)
{
    unsigned char message[VRIX_VT_MESSAGE_SIZE];
    vrixVtEncode(message, type, a, b);
    size_t done = 0;
    while (done < sizeof message) {
        const ssize_t n = send(masterFd, message + done, sizeof message - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            masterGone = 1;
            return;
        }
        done += (size_t)n;
    }
}

/* A whole message; 0 when the master has gone. */
static int receiveFromMaster(char* type, int64_t* a, int64_t* b)
{
    unsigned char message[VRIX_VT_MESSAGE_SIZE];
    size_t done = 0;
    while (done < sizeof message) {
        const ssize_t n = recv(masterFd, message + done, sizeof message - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += (size_t)n;
    }
    vrixVtDecode(message, type, a, b);
    return 1;
}

/* The run cannot go on: the master is told, and nothing moves any more. */
static void fail(pid_t tid, int code)
{
    failed = 1;
    sendToMaster(VRIX_VT_ERROR, tid, code);
    fprintf(stderr, "clock shim: virtual time stopped (error %d, thread %d)\n", code, (int)tid);
}

/* ---- the count */

static int pendingSignal(const struct Slot* s)
{
    return atomic_load(&s->signalsIn) != s->signalsDone;
}

/* Every thread waits, and none has a signal to act on. */
static int allWaiting(void)
{
    if (waitingCount != threadCount)
        return 0;
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].marked && pendingSignal(&slots[i]))
            return 0;
    }
    return 1;
}

static void mark(struct Slot* s, int64_t deadline, int kind, const void* object)
{
    uint64_t drained;
    while (read(s->efd, &drained, sizeof drained) > 0) {
    }
    s->signalsDone = atomic_load(&s->signalsIn);
    s->marked = 1;
    s->reason = REASON_NONE;
    s->deadline = deadline;
    s->kind = kind;
    s->object = object;
    s->order = ++markOrder;
    ++waitingCount;
}

static void unmark(struct Slot* s, int reason)
{
    if (!s->marked)
        return;
    s->marked = 0;
    s->reason = reason;
    --waitingCount;
    ++runs;
    if (s != self)
        poke(s->efd);
}

static int64_t earliest(void)
{
    int64_t next = VRIX_VT_NEVER;
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].marked && slots[i].deadline < next)
            next = slots[i].deadline;
    }
    return next;
}

/* When every thread waits and none leads, one of them is woken to lead. */
static void nudge(void)
{
    if (leading || !allWaiting())
        return;
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].marked) {
            poke(slots[i].efd);
            return;
        }
    }
}

static struct Slot* slotOf(pthread_t thread)
{
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].haveThread && pthread_equal(slots[i].thread, thread))
            return &slots[i];
    }
    return NULL;
}

/* ---- blocking */

enum Woken { WOKEN_EVENT, WOKEN_MASTER, WOKEN_SIGNAL };

/* Blocks outside the lock until the thread's eventfd (or, leading, the
 * master) has something, or a signal. Cancellation is held off while it
 * blocks and acted on by the callers in ordinary code (an emulator may not
 * unwind a thread from a signal handler). */
static int block(struct Slot* s, int withMaster)
{
    struct pollfd fds[2] = {{s->efd, POLLIN, 0}, {masterFd, POLLIN, 0}};
    unlockAll();
    int oldState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
    const int n = real.ppoll(fds, withMaster ? 2 : 1, NULL, NULL);
    pthread_setcancelstate(oldState, NULL);
    lockAll();
    if (n > 0 && (fds[0].revents & POLLIN)) {
        uint64_t drained;
        while (read(s->efd, &drained, sizeof drained) > 0) {
        }
    }
    if (pendingSignal(s) || n < 0)
        return WOKEN_SIGNAL;
    if (withMaster && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        return WOKEN_MASTER;
    return WOKEN_EVENT;
}

/* ---- the watchdog */

/* A task of the process (other than the caller) that is running: its id,
 * or 0 when every one sleeps. Read from /proc without allocating. */
static pid_t busyTask(pid_t me)
{
    const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return 0;
    pid_t busy = 0;
    char buffer[2048];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (long at = 0; at < n && busy == 0;) {
            const unsigned short length = *(const unsigned short*)(buffer + at + 16);
            const char* name = buffer + at + 19;
            at += length;
            const pid_t tid = (pid_t)atoi(name);
            if (tid <= 0 || tid == me)
                continue;
            char path[64];
            snprintf(path, sizeof path, "/proc/self/task/%d/stat", (int)tid);
            const int fd = open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            char stat[512];
            const ssize_t got = read(fd, stat, sizeof stat - 1);
            close(fd);
            if (got <= 0)
                continue;
            stat[got] = '\0';
            const char* paren = strrchr(stat, ')');
            if (paren != NULL && paren[1] == ' ' && paren[2] == 'R')
                busy = tid;
        }
        if (busy != 0)
            break;
    }
    close(dir);
    return busy;
}

/* Waits (outside the lock) until no other task runs: 1; 0 when one still
 * runs after the watchdog's time, named in culprit. */
static int othersAsleep(struct Slot* s, pid_t* culprit)
{
    const int64_t start = realNs();
    unlockAll();
    int asleep = 0;
    for (;;) {
        *culprit = busyTask(s->tid);
        if (*culprit == 0) {
            asleep = 1;
            break;
        }
        if (realNs() - start > watchdogNs)
            break;
        pauseBriefly();
    }
    lockAll();
    return asleep;
}

/* Waits until the process has taken every signal the master sent: 0 when
 * one never comes. */
static int masterSignalsIn(void)
{
    const int64_t start = realNs();
    while ((int64_t)atomic_load(&masterSignalsTaken) < masterSignalsSent && !masterGone) {
        if (realNs() - start > watchdogNs)
            return 0;
        unlockAll();
        pauseBriefly();
        lockAll();
    }
    return 1;
}

/* ---- the leader */

static void advanceTo(int64_t limit)
{
    const int64_t next = earliest();
    const int64_t target = limit < next ? limit : next;
    if (target > vtNow())
        setNow(target);
    const int64_t now = vtNow();
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].marked && slots[i].deadline <= now)
            unmark(&slots[i], REASON_DUE);
    }
}

/* With every thread waiting, s asks the master and moves the time, until
 * s itself wakes or another thread runs. */
static void lead(struct Slot* s)
{
    leading = 1;
    while (s->marked && !failed && allWaiting()) {
        if (masterGone) {
            if (earliest() == VRIX_VT_NEVER)
                break;
            advanceTo(VRIX_VT_NEVER);
            continue;
        }
        if (!awaitingGo) {
            const uint64_t before = runs;
            pid_t culprit = 0;
            if (!othersAsleep(s, &culprit)) {
                fail(culprit, VRIX_VT_ERROR_RUNNING);
                break;
            }
            if (runs != before || !s->marked || !allWaiting())
                break;
            runsAtIdle = runs;
            awaitingGo = 1;
            sendToMaster(VRIX_VT_IDLE, vtNow(), earliest());
        }
        if (block(s, 1) != WOKEN_MASTER)
            break;
        char type = 0;
        int64_t limit = 0;
        int64_t sent = 0;
        awaitingGo = 0;
        if (!receiveFromMaster(&type, &limit, &sent) || type != VRIX_VT_GO) {
            masterGone = 1;
            continue;
        }
        if (sent > masterSignalsSent)
            masterSignalsSent = sent;
        if (!masterSignalsIn()) {
            fail(s->tid, VRIX_VT_ERROR_SIGNAL_LOST);
            break;
        }
        /* A thread ran since the master was told: it is told again. */
        if (runs != runsAtIdle || !allWaiting())
            continue;
        advanceTo(limit);
    }
    leading = 0;
}

/* With the lock held and s marked: waits until another thread ends the
 * wait (its reason), or a signal does (REASON_EINTR, when interruptible). */
static int waitLoop(struct Slot* s, int interruptible)
{
    for (;;) {
        if (!s->marked)
            return s->reason;
        if (pendingSignal(s)) {
            s->signalsDone = atomic_load(&s->signalsIn);
            if (interruptible) {
                unmark(s, REASON_EINTR);
                return REASON_EINTR;
            }
            continue;
        }
        if (!leading && !failed && allWaiting()) {
            lead(s);
            continue;
        }
        block(s, 0);
    }
}

/* A kick may be a cancellation: it is acted on here, outside the lock. */
static void testCancel(void)
{
    unlockAll();
    pthread_testcancel();
    lockAll();
}

/* ---- start */

static int openSlot(struct Slot* s)
{
    memset(s, 0, sizeof *s);
    s->efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s->efd < 0)
        return 0;
    s->used = 1;
    ++threadCount;
    return 1;
}

int vtStart(int fd, const struct VtCalls* calls)
{
    real = *calls;
    watchdogNs = calls->watchdogNs > 0 ? calls->watchdogNs : WATCHDOG_NS;
    lockAll();
    memset(slots, 0, sizeof slots);
    threadCount = waitingCount = leading = awaitingGo = masterGone = failed = 0;
    runs = runsAtIdle = markOrder = 0;
    masterSignalsSent = 0;
    atomic_store(&masterSignalsTaken, 0);
    atomic_store(&mutexWaiters, 0);
    masterFd = fd;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    const int ok = openSlot(&slots[0]);
    if (ok) {
        self = &slots[0];
        slots[0].tid = (pid_t)syscall(SYS_gettid);
        slots[0].thread = pthread_self();
        slots[0].haveThread = 1;
        setNow(0);
        active = 1;
    }
    unlockAll();
    return ok ? 0 : -1;
}

int vtActive(void)
{
    return active;
}

void vtForgetInChild(void)
{
    active = 0;
}

void vtStop(void)
{
    lockAll();
    active = 0;
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used)
            close(slots[i].efd);
        slots[i].used = 0;
    }
    self = NULL;
    if (masterFd >= 0)
        close(masterFd);
    masterFd = -1;
    unlockAll();
}

/* ---- waits */

int vtSleepUntil(int64_t deadline)
{
    struct Slot* s = self;
    if (s == NULL)
        return EINVAL;
    /* A cancellation point acts on a cancellation sent before it. */
    pthread_testcancel();
    lockAll();
    int result = 0;
    while (deadline > vtNow()) {
        mark(s, deadline, KIND_SLEEP, NULL);
        const int reason = waitLoop(s, 1);
        if (reason == REASON_DUE)
            break;
        if (reason == REASON_EINTR) {
            result = EINTR;
            break;
        }
        testCancel();
    }
    unlockAll();
    return result;
}

int vtMutexLock(pthread_mutex_t* mutex)
{
    int r = real.mutexTrylock(mutex);
    struct Slot* s = self;
    if (r != EBUSY || s == NULL)
        return r == 0 ? 0 : real.mutexLock(mutex);
    lockAll();
    atomic_fetch_add(&mutexWaiters, 1);
    for (;;) {
        mark(s, VRIX_VT_NEVER, KIND_MUTEX, mutex);
        unlockAll();
        r = real.mutexTrylock(mutex);
        lockAll();
        if (r != EBUSY) {
            unmark(s, REASON_NONE);
            break;
        }
        waitLoop(s, 0);
    }
    atomic_fetch_sub(&mutexWaiters, 1);
    unlockAll();
    return r == 0 ? 0 : real.mutexLock(mutex);
}

void vtMutexUnlocked(pthread_mutex_t* mutex)
{
    if (atomic_load(&mutexWaiters) == 0)
        return;
    lockAll();
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].marked && slots[i].kind == KIND_MUTEX && slots[i].object == mutex)
            unmark(&slots[i], REASON_KICKED);
    }
    unlockAll();
}

static void relock(void* mutex)
{
    vtMutexLock((pthread_mutex_t*)mutex);
}

int vtCondWait(pthread_cond_t* cond, pthread_mutex_t* mutex, int64_t deadline)
{
    struct Slot* s = self;
    if (s == NULL)
        return EINVAL;
    pthread_testcancel();
    lockAll();
    mark(s, deadline, KIND_COND, cond);
    unlockAll();
    real.mutexUnlock(mutex);
    vtMutexUnlocked(mutex);
    int result = ETIMEDOUT;
    pthread_cleanup_push(relock, mutex);
    lockAll();
    for (;;) {
        const int reason = waitLoop(s, 0);
        if (reason == REASON_SIGNALLED)
            result = 0;
        if (reason == REASON_SIGNALLED || reason == REASON_DUE || deadline <= vtNow())
            break;
        testCancel();
        mark(s, deadline, KIND_COND, cond);
    }
    unlockAll();
    pthread_cleanup_pop(0);
    vtMutexLock(mutex);
    return result;
}

void vtCondSignal(pthread_cond_t* cond, int all)
{
    lockAll();
    struct Slot* first = NULL;
    for (int i = 0; i < MAX_THREADS; ++i) {
        struct Slot* s = &slots[i];
        if (!s->used || !s->marked || s->kind != KIND_COND || s->object != cond)
            continue;
        if (all)
            unmark(s, REASON_SIGNALLED);
        else if (first == NULL || s->order < first->order)
            first = s;
    }
    if (first != NULL)
        unmark(first, REASON_SIGNALLED);
    unlockAll();
}

int vtSemWait(sem_t* sem, int64_t deadline)
{
    struct Slot* s = self;
    pthread_testcancel();
    if (real.semTrywait(sem) == 0)
        return 0;
    if (s == NULL)
        return EINVAL;
    lockAll();
    int result = ETIMEDOUT;
    while (deadline > vtNow()) {
        mark(s, deadline, KIND_SEM, sem);
        unlockAll();
        const int taken = real.semTrywait(sem) == 0;
        lockAll();
        if (taken) {
            unmark(s, REASON_NONE);
            result = 0;
            break;
        }
        const int reason = waitLoop(s, 1);
        if (reason == REASON_DUE)
            break;
        if (reason == REASON_EINTR) {
            result = EINTR;
            break;
        }
        testCancel();
    }
    unlockAll();
    return result;
}

void vtSemPosted(sem_t* sem)
{
    lockAll();
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].marked && slots[i].kind == KIND_SEM && slots[i].object == sem)
            unmark(&slots[i], REASON_KICKED);
    }
    unlockAll();
}

/* ---- threads */

int vtThreadReserve(void)
{
    lockAll();
    int found = -1;
    for (int i = 0; i < MAX_THREADS && found < 0; ++i) {
        if (!slots[i].used && openSlot(&slots[i]))
            found = i;
    }
    if (found < 0)
        fail(self != NULL ? self->tid : 0, VRIX_VT_ERROR_THREADS);
    unlockAll();
    return found;
}

static void closeSlot(struct Slot* s)
{
    close(s->efd);
    s->used = 0;
    s->haveThread = 0;
    --threadCount;
    nudge();
}

void vtThreadAbandon(int slot)
{
    lockAll();
    closeSlot(&slots[slot]);
    unlockAll();
}

void vtThreadCreated(int slot, pthread_t thread)
{
    lockAll();
    slots[slot].thread = thread;
    slots[slot].haveThread = 1;
    unlockAll();
}

void vtThreadBegin(int slot)
{
    lockAll();
    self = &slots[slot];
    self->tid = (pid_t)syscall(SYS_gettid);
    self->thread = pthread_self();
    self->haveThread = 1;
    unlockAll();
}

void vtThreadEnd(void)
{
    struct Slot* s = self;
    if (s == NULL)
        return;
    lockAll();
    for (int i = 0; i < MAX_THREADS; ++i) {
        if (slots[i].used && slots[i].marked && slots[i].kind == KIND_JOIN && slots[i].object == s)
            unmark(&slots[i], REASON_DUE);
    }
    self = NULL;
    closeSlot(s);
    unlockAll();
}

void vtCancelled(pthread_t thread)
{
    lockAll();
    struct Slot* s = slotOf(thread);
    if (s != NULL)
        unmark(s, REASON_KICKED);
    unlockAll();
}

void vtJoinWait(pthread_t thread)
{
    struct Slot* s = self;
    if (s == NULL)
        return;
    pthread_testcancel();
    lockAll();
    for (;;) {
        const struct Slot* joined = slotOf(thread);
        if (joined == NULL || joined == s)
            break;
        mark(s, VRIX_VT_NEVER, KIND_JOIN, joined);
        if (waitLoop(s, 0) == REASON_DUE)
            break;
        testCancel();
    }
    unlockAll();
}

/* ---- signals */

void vtSignalTaken(int fromMaster)
{
    struct Slot* s = self;
    if (s != NULL) {
        atomic_fetch_add(&s->signalsIn, 1);
        poke(s->efd);
    }
    if (fromMaster)
        atomic_fetch_add(&masterSignalsTaken, 1);
}
