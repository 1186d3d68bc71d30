#ifndef VRIX_SCALED_TIME_H
#define VRIX_SCALED_TIME_H
/* A clock that runs faster than real time by a fixed factor, counted from
 * an epoch: scaled(t) = epoch + (t - epoch) * speed. The speed is held in
 * thousandths, so that the arithmetic is exact integer arithmetic on both the
 * receiver and the processes it speeds up (the clock shim), which therefore
 * agree on every reading to the nanosecond.
 *
 * Plain C, so that the shim needs nothing beyond the C library. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The environment that hands the clock to a process tree. */
#define VRIX_SPEED_ENV "VRIX_SPEED_MILLI"                /* speed in thousandths, > 1000 */
#define VRIX_SPEED_EPOCH_ENV "VRIX_SPEED_EPOCH"          /* CLOCK_REALTIME epoch, ns */
#define VRIX_SPEED_MONO_EPOCH_ENV "VRIX_SPEED_MONO_EPOCH"/* CLOCK_MONOTONIC epoch, ns */

/* The fastest clock allowed, and the longest span it scales (a span past it
 * would overflow 64 bits; 100 days at speed 1000). */
#define VRIX_SPEED_MAX_MILLI 1000000
#define VRIX_SPEED_MAX_SPAN_NS ((int64_t)8640000 * 1000000000)

static inline int64_t vrixClampSpan(int64_t ns)
{
    return ns > VRIX_SPEED_MAX_SPAN_NS ? VRIX_SPEED_MAX_SPAN_NS : ns < -VRIX_SPEED_MAX_SPAN_NS ? -VRIX_SPEED_MAX_SPAN_NS : ns;
}

/* A real instant (ns) on the scaled clock. */
static inline int64_t vrixScaledFromReal(int64_t realNs, int64_t epochNs, int64_t speedMilli)
{
    const int64_t span = vrixClampSpan(realNs - epochNs);
    return epochNs + span / 1000 * speedMilli + span % 1000 * speedMilli / 1000;
}

/* The real instant (ns) at which the scaled clock reads scaledNs. */
static inline int64_t vrixRealFromScaled(int64_t scaledNs, int64_t epochNs, int64_t speedMilli)
{
    const int64_t span = vrixClampSpan(scaledNs - epochNs);
    return epochNs + span / speedMilli * 1000 + span % speedMilli * 1000 / speedMilli;
}

/* A scaled duration (ns, >= 0) as real time, rounded up so that a sleep
 * never ends before the scaled clock has passed its end. */
static inline int64_t vrixRealDuration(int64_t scaledNs, int64_t speedMilli)
{
    if (scaledNs <= 0)
        return 0;
    const int64_t span = vrixClampSpan(scaledNs);
    const int64_t q = span / speedMilli * 1000;
    const int64_t r = span % speedMilli * 1000;
    return q + (r + speedMilli - 1) / speedMilli;
}

/* A real duration (ns) as scaled time. */
static inline int64_t vrixScaledDuration(int64_t realNs, int64_t speedMilli)
{
    return vrixScaledFromReal(realNs, 0, speedMilli);
}

#ifdef __cplusplus
}
#endif

#endif
