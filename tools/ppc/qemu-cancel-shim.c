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

int nanosleep(const struct timespec* req, struct timespec* rem)
{
    static int (*real)(const struct timespec*, struct timespec*);
    if (!real)
        real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
    if (req == NULL || req->tv_nsec < 0 || req->tv_nsec >= NS_PER_S || req->tv_sec < 0) {
        errno = req == NULL ? EFAULT : EINVAL;
        return -1;
    }
    long long left = (long long)req->tv_sec * NS_PER_S + req->tv_nsec;
    for (;;) {
        pthread_testcancel();
        const long long slice = left < SLICE_NS ? left : SLICE_NS;
        const struct timespec ts = {(time_t)(slice / NS_PER_S), (long)(slice % NS_PER_S)};
        struct timespec r = {0, 0};
        int old;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        const int rc = real(&ts, &r);
        const int err = errno;
        pthread_setcancelstate(old, NULL);
        if (rc != 0) { /* cut short by a signal: what is left, as nanosleep tells it */
            if (rem) {
                const long long l = left - slice + (long long)r.tv_sec * NS_PER_S + r.tv_nsec;
                rem->tv_sec = (time_t)(l / NS_PER_S);
                rem->tv_nsec = (long)(l % NS_PER_S);
            }
            errno = err;
            return rc;
        }
        left -= slice;
        if (left <= 0) {
            pthread_testcancel();
            return 0;
        }
    }
}

int poll(struct pollfd* fds, nfds_t n, int timeout)
{
    static int (*real)(struct pollfd*, nfds_t, int);
    if (!real)
        real = (int (*)(struct pollfd*, nfds_t, int))dlsym(RTLD_NEXT, "poll");
    long long left = timeout; /* ms; negative: no limit */
    for (;;) {
        pthread_testcancel();
        const int slice = (left < 0 || left > 1) ? 1 : (int)left;
        int old;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        const int rc = real(fds, n, slice);
        const int err = errno;
        pthread_setcancelstate(old, NULL);
        if (rc != 0 || left == 0 || (left > 0 && (left -= slice) <= 0)) {
            errno = err;
            return rc;
        }
    }
}
