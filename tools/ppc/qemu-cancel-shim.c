/* A workaround for the emulator, never for the receiver: tools/test-ppc
 * preloads this library into the powerpc programs under qemu-ppc only,
 * through the ld.so.preload of the emulator's own library root
 * (QEMU_LD_PREFIX).
 *
 * The daemon stops its reader threads with pthread_cancel while they wait
 * in nanosleep or poll. glibc acts on such a cancellation in the handler of
 * its cancellation signal and unwinds the thread from there; qemu-user 7.2's
 * powerpc signal frame cannot be unwound through, and the emulated process
 * aborts. The wrappers below wait in slices of at most 1 ms with
 * cancellation disabled, and test for it between the slices, so that the
 * unwinding starts from ordinary code. What the calls return is unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>

#define NS_PER_S 1000000000LL
#define SLICE_NS 1000000LL

/* The slices are measured against the end of the whole wait on the
 * monotonic clock: each sleep of the emulated process overshoots a little,
 * and a wait of a second in a thousand slices would otherwise end a tenth of
 * a second late. It is the C library's own clock: the receiver's clock
 * shim, preloaded before this library, moves the program's clocks, and the
 * slices sleep in real time. */
static long long monotonic_ns(void)
{
    static int (*real)(clockid_t, struct timespec*);
    if (!real)
        real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    struct timespec now;
    real(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * NS_PER_S + now.tv_nsec;
}

int nanosleep(const struct timespec* req, struct timespec* rem)
{
    static int (*real)(const struct timespec*, struct timespec*);
    if (!real)
        real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    if (req == NULL || req->tv_nsec < 0 || req->tv_nsec >= NS_PER_S || req->tv_sec < 0) {
        errno = req == NULL ? EFAULT : EINVAL;
        return -1;
    }
    const long long end = monotonic_ns() + (long long)req->tv_sec * NS_PER_S + req->tv_nsec;
    for (;;) {
        pthread_testcancel();
        const long long left = end - monotonic_ns();
        if (left <= 0)
            return 0;
        const long long slice = left < SLICE_NS ? left : SLICE_NS;
        const struct timespec ts = {(time_t)(slice / NS_PER_S), (long)(slice % NS_PER_S)};
        int old;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        const int rc = real(&ts, NULL);
        const int err = errno;
        pthread_setcancelstate(old, NULL);
        if (rc != 0) { /* cut short by a signal: what is left, as nanosleep tells it */
            if (rem) {
                long long l = end - monotonic_ns();
                if (l < 0)
                    l = 0;
                rem->tv_sec = (time_t)(l / NS_PER_S);
                rem->tv_nsec = (long)(l % NS_PER_S);
            }
            errno = err;
            return rc;
        }
    }
}

int poll(struct pollfd* fds, nfds_t n, int timeout)
{
    static int (*real)(struct pollfd*, nfds_t, int);
    if (!real)
        real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    /* timeout in ms; negative: no limit */
    const long long end = timeout < 0 ? 0 : monotonic_ns() + (long long)timeout * 1000000LL;
    for (;;) {
        pthread_testcancel();
        /* a last look (0 ms) once the time is up */
        const int slice = timeout >= 0 && end - monotonic_ns() <= 0 ? 0 : 1;
        int old;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        const int rc = real(fds, n, slice);
        const int err = errno;
        pthread_setcancelstate(old, NULL);
        if (rc != 0 || slice == 0) {
            errno = err;
            return rc;
        }
    }
}
