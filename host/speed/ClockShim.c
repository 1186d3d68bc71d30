/* The clock shim: preloaded (LD_PRELOAD) into the daemon that the virtual
 * receiver runs faster than real time, or in virtual time.
 *
 * Scaled time (--speed N). It makes the process's
 * clocks read, and its sleeps and time-outs last, as on a clock that runs
 * VRIX_SPEED_MILLI / 1000 times faster than real time from the epochs in
 * VRIX_SPEED_EPOCH (CLOCK_REALTIME) and VRIX_SPEED_MONO_EPOCH (CLOCK_MONOTONIC),
 * both in nanoseconds. The program itself is not changed: every timed call
 * it makes into the C library comes here first.
 *
 * Scaled: clock_gettime of the real-time, monotonic and boot clocks,
 * gettimeofday, time, nanosleep, clock_nanosleep, usleep, sleep, poll, ppoll,
 * select and pselect. Process and thread CPU clocks run as they are. Without
 * the variables (or with a speed of 1000 or less) every call passes through.
 *
 * Virtual time (--speed max, VRIX_VIRTUAL_FD set; VirtualTime.h): the same
 * clocks read the virtual time, and every wait is counted and lasts in
 * virtual time (VirtualCoordinator.c): the sleeps, poll, ppoll, select and
 * pselect without descriptors, condition variables (timed or not),
 * semaphores, mutexes that are taken, joins. Threads are counted from
 * pthread_create to their end; pthread_cancel wakes its thread; handlers of
 * signals are wrapped to tell the coordinator which thread took a signal. A
 * poll or select on descriptors waits for what comes from outside (the web
 * interface's answer): it holds the time while it waits, in real time. A
 * forked child runs in real time.
 *
 * Nothing here allocates; the real functions are looked up once, at load. */

#define _GNU_SOURCE
#include "host/speed/ScaledTime.h"
#include "host/speed/VirtualCoordinator.h"
#include "host/speed/VirtualTime.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <string.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int64_t speedMilli;  /* 0: pass everything through */
static int64_t realEpoch;
static int64_t monoEpoch;

static int (*real_clock_gettime)(clockid_t, struct timespec*);
static int (*real_nanosleep)(const struct timespec*, struct timespec*);
static int (*real_clock_nanosleep)(clockid_t, int, const struct timespec*, struct timespec*);
static int (*real_ppoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
static int (*real_pselect)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*);
static int (*real_pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
static int (*real_pthread_join)(pthread_t, void**);
static int (*real_pthread_cancel)(pthread_t);
static int (*real_mutex_lock)(pthread_mutex_t*);
static int (*real_mutex_trylock)(pthread_mutex_t*);
static int (*real_mutex_unlock)(pthread_mutex_t*);
static int (*real_cond_wait)(pthread_cond_t*, pthread_mutex_t*);
static int (*real_cond_timedwait)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
static int (*real_cond_clockwait)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
static int (*real_cond_signal)(pthread_cond_t*);
static int (*real_cond_broadcast)(pthread_cond_t*);
static int (*real_sem_wait)(sem_t*);
static int (*real_sem_timedwait)(sem_t*, const struct timespec*);
static int (*real_sem_clockwait)(sem_t*, clockid_t, const struct timespec*);
static int (*real_sem_trywait)(sem_t*);
static int (*real_sem_post)(sem_t*);
static int (*real_sigaction)(int, const struct sigaction*, struct sigaction*);

static int virtualTime; /* 1: every clock and wait in virtual time */
static pid_t masterPid;

static int64_t readNs(const char* name)
{
    const char* text = getenv(name);
    if (text == NULL || *text == '\0')
        return -1;
    char* end = NULL;
    errno = 0;
    const long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0)
        return -1;
    return (int64_t)value;
}

#define LOOK_UP(var, name) (*(void**)&var = dlsym(RTLD_NEXT, name))

static void lookUpThreads(void)
{
    LOOK_UP(real_pthread_create, "pthread_create");
    LOOK_UP(real_pthread_join, "pthread_join");
    LOOK_UP(real_pthread_cancel, "pthread_cancel");
    LOOK_UP(real_mutex_lock, "pthread_mutex_lock");
    LOOK_UP(real_mutex_trylock, "pthread_mutex_trylock");
    LOOK_UP(real_mutex_unlock, "pthread_mutex_unlock");
    LOOK_UP(real_cond_wait, "pthread_cond_wait");
    LOOK_UP(real_cond_timedwait, "pthread_cond_timedwait");
    LOOK_UP(real_cond_clockwait, "pthread_cond_clockwait");
    LOOK_UP(real_cond_signal, "pthread_cond_signal");
    LOOK_UP(real_cond_broadcast, "pthread_cond_broadcast");
    LOOK_UP(real_sem_wait, "sem_wait");
    LOOK_UP(real_sem_timedwait, "sem_timedwait");
    LOOK_UP(real_sem_clockwait, "sem_clockwait");
    LOOK_UP(real_sem_trywait, "sem_trywait");
    LOOK_UP(real_sem_post, "sem_post");
    LOOK_UP(real_sigaction, "sigaction");
}

static void forgetInChild(void)
{
    virtualTime = 0;
    vtForgetInChild();
}

/* Virtual time when the receiver handed a socket: false otherwise. */
static int startVirtualTime(int64_t epoch, int64_t mono)
{
    const int64_t fd = readNs(VRIX_VIRTUAL_FD_ENV);
    if (fd < 0 || fd > 65535 || epoch < 0 || mono < 0 || !real_clock_gettime || !real_ppoll || !real_nanosleep
        || !real_mutex_lock || !real_mutex_trylock || !real_mutex_unlock || !real_sem_trywait || !real_sigaction
        || !real_pthread_create)
        return 0;
    struct VtCalls calls = {real_ppoll, real_nanosleep, real_mutex_lock, real_mutex_trylock, real_mutex_unlock,
                            real_sem_trywait, real_clock_gettime, 0};
    if (vtStart((int)fd, &calls) != 0)
        return 0;
    /* Programs it starts do not inherit it. */
    unsetenv(VRIX_VIRTUAL_FD_ENV);
    masterPid = getppid();
    realEpoch = epoch;
    monoEpoch = mono;
    pthread_atfork(NULL, NULL, forgetInChild);
    return 1;
}

__attribute__((constructor)) static void shimInit(void)
{
    if (real_clock_gettime != NULL)
        return;
    real_clock_gettime = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    real_nanosleep = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    real_clock_nanosleep =
        (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "clock_nanosleep");
    real_ppoll = (int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*))dlsym(RTLD_NEXT, "ppoll");
    real_pselect = (int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*))dlsym(
        RTLD_NEXT, "pselect");
    lookUpThreads();
    const int64_t speed = readNs(VRIX_SPEED_ENV);
    const int64_t epoch = readNs(VRIX_SPEED_EPOCH_ENV);
    const int64_t mono = readNs(VRIX_SPEED_MONO_EPOCH_ENV);
    if (getenv(VRIX_VIRTUAL_FD_ENV) != NULL) {
        virtualTime = startVirtualTime(epoch, mono);
        return;
    }
    if (speed > 1000 && speed <= VRIX_SPEED_MAX_MILLI && epoch >= 0 && mono >= 0 && real_clock_gettime
        && real_nanosleep && real_clock_nanosleep && real_ppoll && real_pselect) {
        speedMilli = speed;
        realEpoch = epoch;
        monoEpoch = mono;
    }
}

static int64_t toNs(const struct timespec* ts)
{
    return (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec;
}

static struct timespec fromNs(int64_t ns)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(ns / 1000000000);
    ts.tv_nsec = (long)(ns % 1000000000);
    if (ts.tv_nsec < 0) {
        ts.tv_nsec += 1000000000;
        ts.tv_sec -= 1;
    }
    return ts;
}

/* The epoch of a clock that is scaled; -1 for one that runs as it is. */
static int64_t epochOf(clockid_t clock)
{
    switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
        return realEpoch;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME:
        return monoEpoch;
    default:
        return -1;
    }
}

/* ---- virtual time */

/* A deadline on clock as virtual time; -1 for a clock that is not moved. */
static int64_t virtualDeadline(clockid_t clock, const struct timespec* abs)
{
    const int64_t epoch = epochOf(clock);
    return epoch < 0 ? -1 : toNs(abs) - epoch;
}

static int validSpan(const struct timespec* ts)
{
    return ts != NULL && ts->tv_nsec >= 0 && ts->tv_nsec < 1000000000 && ts->tv_sec >= 0;
}

/* now + span in virtual time, without overflow. */
static int64_t virtualAfter(const struct timespec* span)
{
    const int64_t ns = vrixClampSpan(toNs(span));
    return vtNow() + ns;
}

/* A sleep until deadline: 0, or -1 with EINTR (rem: what was left). */
static int virtualSleep(int64_t deadline, struct timespec* rem)
{
    const int r = vtSleepUntil(deadline);
    if (r == 0)
        return 0;
    if (r == EINVAL) {
        /* A thread the coordinator does not count (none of the program's
         * own): its sleep lasts as long in real time. */
        const int64_t left = deadline - vtNow();
        const struct timespec span = fromNs(left > 0 ? vrixClampSpan(left) : 0);
        return real_nanosleep(&span, rem);
    }
    if (rem != NULL) {
        const int64_t left = deadline - vtNow();
        *rem = fromNs(left > 0 ? left : 0);
    }
    errno = EINTR;
    return -1;
}

/* ---- clocks */

int clock_gettime(clockid_t clock, struct timespec* ts)
{
    if (real_clock_gettime == NULL)
        shimInit();
    const int64_t epoch = epochOf(clock);
    if (virtualTime && epoch >= 0) {
        *ts = fromNs(epoch + vtNow());
        return 0;
    }
    const int r = real_clock_gettime(clock, ts);
    if (r == 0 && speedMilli != 0 && epoch >= 0)
        *ts = fromNs(vrixScaledFromReal(toNs(ts), epoch, speedMilli));
    return r;
}

int gettimeofday(struct timeval* tv, void* tz)
{
    (void)tz;
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return (time_t)-1;
    if (out != NULL)
        *out = ts.tv_sec;
    return ts.tv_sec;
}

/* ---- sleeps */

int nanosleep(const struct timespec* req, struct timespec* rem)
{
    if (real_nanosleep == NULL)
        shimInit();
    if (virtualTime && validSpan(req))
        return virtualSleep(virtualAfter(req), rem);
    if (speedMilli == 0 || req == NULL || req->tv_nsec < 0 || req->tv_nsec >= 1000000000)
        return real_nanosleep(req, rem);
    const struct timespec scaled = fromNs(vrixRealDuration(toNs(req), speedMilli));
    struct timespec left;
    const int r = real_nanosleep(&scaled, &left);
    if (r != 0 && rem != NULL)
        *rem = fromNs(vrixScaledDuration(toNs(&left), speedMilli));
    return r;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* req, struct timespec* rem)
{
    if (real_clock_nanosleep == NULL)
        shimInit();
    const int64_t epoch = epochOf(clock);
    if (virtualTime && epoch >= 0 && req != NULL && req->tv_nsec >= 0 && req->tv_nsec < 1000000000) {
        const int64_t deadline = (flags & TIMER_ABSTIME) ? virtualDeadline(clock, req) : virtualAfter(req);
        const int r = virtualSleep(deadline, (flags & TIMER_ABSTIME) ? NULL : rem);
        return r == 0 ? 0 : EINTR;
    }
    if (speedMilli == 0 || epoch < 0 || req == NULL || req->tv_nsec < 0 || req->tv_nsec >= 1000000000)
        return real_clock_nanosleep(clock, flags, req, rem);
    if (flags & TIMER_ABSTIME) {
        const struct timespec until = fromNs(vrixRealFromScaled(toNs(req), epoch, speedMilli));
        return real_clock_nanosleep(clock, flags, &until, rem);
    }
    const struct timespec scaled = fromNs(vrixRealDuration(toNs(req), speedMilli));
    struct timespec left;
    const int r = real_clock_nanosleep(clock, flags, &scaled, &left);
    if (r == EINTR && rem != NULL)
        *rem = fromNs(vrixScaledDuration(toNs(&left), speedMilli));
    return r;
}

int usleep(useconds_t us)
{
    const struct timespec ts = fromNs((int64_t)us * 1000);
    return nanosleep(&ts, NULL);
}

unsigned int sleep(unsigned int seconds)
{
    const struct timespec ts = {(time_t)seconds, 0};
    struct timespec left = {0, 0};
    if (nanosleep(&ts, &left) != 0)
        return (unsigned int)left.tv_sec + (left.tv_nsec > 0 ? 1 : 0);
    return 0;
}

/* ---- time-outs */

static int anyDescriptor(const struct pollfd* fds, nfds_t n)
{
    for (nfds_t i = 0; fds != NULL && i < n; ++i) {
        if (fds[i].fd >= 0)
            return 1;
    }
    return 0;
}

/* A wait on no descriptor is a sleep, as long as the time-out (or for
 * ever); one on descriptors waits for the outside in real time. */
static int virtualPollSleep(const struct timespec* timeout)
{
    const int r = virtualSleep(timeout == NULL ? VRIX_VT_NEVER : virtualAfter(timeout), NULL);
    return r == 0 ? 0 : -1;
}

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    if (real_ppoll == NULL)
        shimInit();
    if (virtualTime && !anyDescriptor(fds, n) && (timeout == NULL || validSpan(timeout)))
        return virtualPollSleep(timeout);
    if (virtualTime || speedMilli == 0 || timeout == NULL || timeout->tv_nsec < 0 || timeout->tv_nsec >= 1000000000)
        return real_ppoll(fds, n, timeout, mask);
    const struct timespec scaled = fromNs(vrixRealDuration(toNs(timeout), speedMilli));
    return real_ppoll(fds, n, &scaled, mask);
}

int poll(struct pollfd* fds, nfds_t n, int timeoutMs)
{
    if (real_ppoll == NULL)
        shimInit();
    if (timeoutMs < 0)
        return virtualTime && !anyDescriptor(fds, n) ? virtualPollSleep(NULL) : real_ppoll(fds, n, NULL, NULL);
    const struct timespec timeout = fromNs((int64_t)timeoutMs * 1000000);
    return ppoll(fds, n, &timeout, NULL);
}

static int anySet(int n, const fd_set* r, const fd_set* w, const fd_set* e)
{
    for (int fd = 0; fd < n && fd < FD_SETSIZE; ++fd) {
        if ((r != NULL && FD_ISSET(fd, r)) || (w != NULL && FD_ISSET(fd, w)) || (e != NULL && FD_ISSET(fd, e)))
            return 1;
    }
    return 0;
}

int pselect(int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout, const sigset_t* mask)
{
    if (real_pselect == NULL)
        shimInit();
    if (virtualTime && !anySet(n, r, w, e) && (timeout == NULL || validSpan(timeout)))
        return virtualPollSleep(timeout);
    if (virtualTime || speedMilli == 0 || timeout == NULL || timeout->tv_nsec < 0 || timeout->tv_nsec >= 1000000000)
        return real_pselect(n, r, w, e, timeout, mask);
    const struct timespec scaled = fromNs(vrixRealDuration(toNs(timeout), speedMilli));
    return real_pselect(n, r, w, e, &scaled, mask);
}

int select(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout)
{
    if (timeout == NULL)
        return pselect(n, r, w, e, NULL, NULL);
    const struct timespec ts = fromNs((int64_t)timeout->tv_sec * 1000000000 + (int64_t)timeout->tv_usec * 1000);
    const int result = pselect(n, r, w, e, &ts, NULL);
    /* Linux leaves the time not slept; pselect does not tell it, so a
     * caller that loops on it sees the whole time-out used. */
    timeout->tv_sec = 0;
    timeout->tv_usec = 0;
    return result;
}

/* ---- threads (virtual time only) */

struct ThreadStart {
    void* (*routine)(void*);
    void* arg;
    int slot;
};
static struct ThreadStart threadStarts[VT_MAX_THREADS];

static void threadEnded(void* unused)
{
    (void)unused;
    vtThreadEnd();
}

static void* threadMain(void* start)
{
    const struct ThreadStart* s = (const struct ThreadStart*)start;
    void* (*routine)(void*) = s->routine;
    void* arg = s->arg;
    vtThreadBegin(s->slot);
    void* result = NULL;
    pthread_cleanup_push(threadEnded, NULL);
    result = routine(arg);
    pthread_cleanup_pop(1);
    return result;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg)
{
    if (real_pthread_create == NULL)
        shimInit();
    if (!virtualTime || !vtActive())
        return real_pthread_create(thread, attr, routine, arg);
    const int slot = vtThreadReserve();
    if (slot < 0)
        return EAGAIN;
    threadStarts[slot].routine = routine;
    threadStarts[slot].arg = arg;
    threadStarts[slot].slot = slot;
    const int r = real_pthread_create(thread, attr, threadMain, &threadStarts[slot]);
    if (r != 0)
        vtThreadAbandon(slot);
    else
        vtThreadCreated(slot, *thread);
    return r;
}

int pthread_join(pthread_t thread, void** result)
{
    if (real_pthread_join == NULL)
        shimInit();
    if (virtualTime && vtActive())
        vtJoinWait(thread);
    return real_pthread_join(thread, result);
}

int pthread_cancel(pthread_t thread)
{
    if (real_pthread_cancel == NULL)
        shimInit();
    const int r = real_pthread_cancel(thread);
    if (r == 0 && virtualTime && vtActive())
        vtCancelled(thread);
    return r;
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (real_mutex_lock == NULL)
        shimInit();
    return virtualTime && vtActive() ? vtMutexLock(mutex) : real_mutex_lock(mutex);
}

int pthread_mutex_unlock(pthread_mutex_t* mutex)
{
    if (real_mutex_unlock == NULL)
        shimInit();
    const int r = real_mutex_unlock(mutex);
    if (r == 0 && virtualTime && vtActive())
        vtMutexUnlocked(mutex);
    return r;
}

/* ---- condition variables and semaphores (virtual time only) */

/* The clock of a condition variable. glibc keeps it in the flags word of
 * the variable (pthread_condattr_setclock); elsewhere a realtime deadline is
 * told from a monotonic one by its size (decades against an uptime). */
static clockid_t condClock(const pthread_cond_t* cond, const struct timespec* abs)
{
#ifdef __GLIBC__
    (void)abs;
    return (cond->__data.__wrefs & 2) != 0 ? CLOCK_MONOTONIC : CLOCK_REALTIME;
#else
    (void)cond;
    return abs->tv_sec > 100000000 ? CLOCK_REALTIME : CLOCK_MONOTONIC;
#endif
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex)
{
    if (real_cond_wait == NULL)
        shimInit();
    /* (EINVAL: a thread the coordinator does not count waits as it is.) */
    const int r = virtualTime && vtActive() ? vtCondWait(cond, mutex, VRIX_VT_NEVER) : EINVAL;
    return r != EINVAL ? r : real_cond_wait(cond, mutex);
}

int pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* abs)
{
    if (real_cond_clockwait == NULL)
        shimInit();
    const int r = virtualTime && vtActive() && epochOf(clock) >= 0
                      ? vtCondWait(cond, mutex, virtualDeadline(clock, abs))
                      : EINVAL;
    return r != EINVAL ? r : real_cond_clockwait(cond, mutex, clock, abs);
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* abs)
{
    if (real_cond_timedwait == NULL)
        shimInit();
    const int r = virtualTime && vtActive() ? vtCondWait(cond, mutex, virtualDeadline(condClock(cond, abs), abs))
                                            : EINVAL;
    return r != EINVAL ? r : real_cond_timedwait(cond, mutex, abs);
}

int pthread_cond_signal(pthread_cond_t* cond)
{
    if (real_cond_signal == NULL)
        shimInit();
    if (virtualTime && vtActive())
        vtCondSignal(cond, 0);
    return real_cond_signal(cond);
}

int pthread_cond_broadcast(pthread_cond_t* cond)
{
    if (real_cond_broadcast == NULL)
        shimInit();
    if (virtualTime && vtActive())
        vtCondSignal(cond, 1);
    return real_cond_broadcast(cond);
}

/* A semaphore wait's result as sem_wait gives it. */
static int semResult(int r)
{
    if (r == 0)
        return 0;
    errno = r;
    return -1;
}

int sem_wait(sem_t* sem)
{
    if (real_sem_wait == NULL)
        shimInit();
    const int r = virtualTime && vtActive() ? vtSemWait(sem, VRIX_VT_NEVER) : EINVAL;
    return r != EINVAL ? semResult(r) : real_sem_wait(sem);
}

int sem_timedwait(sem_t* sem, const struct timespec* abs)
{
    if (real_sem_timedwait == NULL)
        shimInit();
    const int r = virtualTime && vtActive() ? vtSemWait(sem, virtualDeadline(CLOCK_REALTIME, abs)) : EINVAL;
    return r != EINVAL ? semResult(r) : real_sem_timedwait(sem, abs);
}

int sem_clockwait(sem_t* sem, clockid_t clock, const struct timespec* abs)
{
    if (real_sem_clockwait == NULL)
        shimInit();
    const int r = virtualTime && vtActive() && epochOf(clock) >= 0 ? vtSemWait(sem, virtualDeadline(clock, abs))
                                                                   : EINVAL;
    return r != EINVAL ? semResult(r) : real_sem_clockwait(sem, clock, abs);
}

int sem_post(sem_t* sem)
{
    if (real_sem_post == NULL)
        shimInit();
    const int r = real_sem_post(sem);
    if (r == 0 && virtualTime && vtActive())
        vtSemPosted(sem);
    return r;
}

/* ---- signal handlers (wrapped in virtual time) */

static struct sigaction userActions[NSIG];

static void takeSignal(int signo, siginfo_t* info, void* context)
{
    if (vtActive())
        vtSignalTaken(info != NULL && info->si_code == SI_USER && info->si_pid == masterPid);
    if (signo <= 0 || signo >= NSIG)
        return;
    const struct sigaction* user = &userActions[signo];
    if (user->sa_flags & SA_SIGINFO)
        user->sa_sigaction(signo, info, context);
    else if (user->sa_handler != SIG_DFL && user->sa_handler != SIG_IGN)
        user->sa_handler(signo);
}

int sigaction(int signo, const struct sigaction* action, struct sigaction* old)
{
    if (real_sigaction == NULL)
        shimInit();
    if (!virtualTime || signo <= 0 || signo >= NSIG)
        return real_sigaction(signo, action, old);
    struct sigaction previous;
    const int wrapped = userActions[signo].sa_handler != NULL && userActions[signo].sa_handler != SIG_DFL
                        && userActions[signo].sa_handler != SIG_IGN;
    struct sigaction installed;
    const struct sigaction* give = action;
    if (action != NULL && action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN) {
        installed = *action;
        installed.sa_sigaction = takeSignal;
        installed.sa_flags |= SA_SIGINFO;
        give = &installed;
    }
    const int r = real_sigaction(signo, give, &previous);
    if (r != 0)
        return r;
    if (old != NULL)
        *old = wrapped ? userActions[signo] : previous;
    if (action != NULL)
        userActions[signo] = *action;
    return 0;
}

sighandler_t signal(int signo, sighandler_t handler)
{
    struct sigaction action;
    struct sigaction old;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(signo, &action, &old) != 0)
        return SIG_ERR;
    return (old.sa_flags & SA_SIGINFO) ? (sighandler_t)(void (*)(void))old.sa_sigaction : old.sa_handler;
}
