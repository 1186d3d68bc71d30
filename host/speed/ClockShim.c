/* The clock shim: preloaded (LD_PRELOAD) into a process tree that the
 * virtual receiver runs faster than real time. It makes the process's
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
 * Nothing here allocates; the real functions are looked up once, at load. */

#define _GNU_SOURCE
#include "host/speed/ScaledTime.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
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

__attribute__((constructor)) static void shimInit(void)
{
    real_clock_gettime = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    real_nanosleep = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    real_clock_nanosleep =
        (int (*)(clockid_t, int, const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "clock_nanosleep");
    real_ppoll = (int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*))dlsym(RTLD_NEXT, "ppoll");
    real_pselect = (int (*)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*))dlsym(
        RTLD_NEXT, "pselect");
    const int64_t speed = readNs(VRIX_SPEED_ENV);
    const int64_t epoch = readNs(VRIX_SPEED_EPOCH_ENV);
    const int64_t mono = readNs(VRIX_SPEED_MONO_EPOCH_ENV);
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

/* ---- clocks */

int clock_gettime(clockid_t clock, struct timespec* ts)
{
    if (real_clock_gettime == NULL)
        shimInit();
    const int r = real_clock_gettime(clock, ts);
    const int64_t epoch = epochOf(clock);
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

int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* timeout, const sigset_t* mask)
{
    if (real_ppoll == NULL)
        shimInit();
    if (speedMilli == 0 || timeout == NULL || timeout->tv_nsec < 0 || timeout->tv_nsec >= 1000000000)
        return real_ppoll(fds, n, timeout, mask);
    const struct timespec scaled = fromNs(vrixRealDuration(toNs(timeout), speedMilli));
    return real_ppoll(fds, n, &scaled, mask);
}

int poll(struct pollfd* fds, nfds_t n, int timeoutMs)
{
    if (real_ppoll == NULL)
        shimInit();
    if (timeoutMs < 0)
        return real_ppoll(fds, n, NULL, NULL);
    const struct timespec timeout = fromNs((int64_t)timeoutMs * 1000000);
    return ppoll(fds, n, &timeout, NULL);
}

int pselect(int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout, const sigset_t* mask)
{
    if (real_pselect == NULL)
        shimInit();
    if (speedMilli == 0 || timeout == NULL || timeout->tv_nsec < 0 || timeout->tv_nsec >= 1000000000)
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
