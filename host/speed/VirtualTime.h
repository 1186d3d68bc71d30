#ifndef VRIX_VIRTUAL_TIME_H
#define VRIX_VIRTUAL_TIME_H
/* Virtual time (vrix-receiver play --speed max): the daemon's clocks read a
 * time that moves only when every thread of the daemon waits, and then
 * jumps to the earliest instant at which one of them wakes. The clock shim
 * in the daemon (VirtualCoordinator.c) counts the waiting threads; the
 * receiver is the master of the time: the shim asks it before every jump.
 *
 * They talk over a stream socket that the daemon inherits, in messages of
 * kVirtualMessageSize bytes: a type byte and two signed 64-bit numbers, most
 * significant byte first (the daemon may run under an emulator of another
 * byte order).
 *
 *   'I' now next     shim -> master: every thread waits at virtual time
 *                    now; next is the earliest wake-up (VRIX_VT_NEVER: none)
 *   'G' limit sent   master -> shim: the master has nothing to do before
 *                    limit; time may jump to min(limit, next). sent: how
 *                    many signals the master has sent the daemon so far: the
 *                    shim lets no time pass before it has taken them all
 *   'E' tid code     shim -> master: the run cannot go on (VRIX_VT_ERROR_*)
 *
 * Virtual time counts nanoseconds from the run's epochs: CLOCK_REALTIME
 * reads VRIX_SPEED_EPOCH plus it, the monotonic and boot clocks
 * VRIX_SPEED_MONO_EPOCH plus it. Plain C for the shim. */

#include <stdint.h>

#define VRIX_VIRTUAL_FD_ENV "VRIX_VIRTUAL_FD" /* the inherited socket's number */

#define VRIX_VT_NEVER INT64_MAX
#define VRIX_VT_MESSAGE_SIZE 17

#define VRIX_VT_IDLE 'I'
#define VRIX_VT_GO 'G'
#define VRIX_VT_ERROR 'E'

/* The errors the shim reports. */
#define VRIX_VT_ERROR_RUNNING 1      /* a thread runs while every one is counted waiting */
#define VRIX_VT_ERROR_THREADS 2      /* more threads than the shim can count */
#define VRIX_VT_ERROR_SIGNAL_LOST 3  /* a signal of the master was never taken */

static inline void vrixVtEncode(unsigned char* out, char type, int64_t a, int64_t b)
{
    out[0] = (unsigned char)type;
    for (int i = 0; i < 8; ++i) {
        out[1 + i] = (unsigned char)((uint64_t)a >> (56 - 8 * i));
        out[9 + i] = (unsigned char)((uint64_t)b >> (56 - 8 * i));
    }
}

static inline void vrixVtDecode(const unsigned char* in, char* type, int64_t* a, int64_t* b)
{
    uint64_t ua = 0;
    uint64_t ub = 0;
    for (int i = 0; i < 8; ++i) {
        ua = ua << 8 | in[1 + i];
        ub = ub << 8 | in[9 + i];
    }
    *type = (char)in[0];
    *a = (int64_t)ua;
    *b = (int64_t)ub;
}

#endif
