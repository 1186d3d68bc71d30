#ifndef VRIX_VIRTUAL_COORDINATOR_H
#define VRIX_VIRTUAL_COORDINATOR_H
/* The daemon's side of virtual time (VirtualTime.h): the threads of the
 * process and which of them wait, and until when. A thread counts as
 * running unless it is in one of the waits below; time moves only when
 * every thread waits, and only as far as the master allows. Whichever thread
 * finds every thread waiting leads: it asks the master, moves the time and
 * wakes the threads whose time has come.
 *
 * The clock shim (ClockShim.c) routes the C library's calls here; the tests
 * call it directly. Every wait that a signal may cut short returns EINTR
 * then; the sleeps and condition waits are cancellation points. Nothing here
 * allocates: the threads have slots of a fixed table. */

#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The threads a process may have at a time. */
#define VT_MAX_THREADS 64

/* The C library's own functions, which the coordinator waits and locks
 * with (the shim's would come back here). */
struct VtCalls {
    int (*ppoll)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    int (*nanosleep)(const struct timespec*, struct timespec*);
    int (*mutexLock)(pthread_mutex_t*);
    int (*mutexTrylock)(pthread_mutex_t*);
    int (*mutexUnlock)(pthread_mutex_t*);
    int (*semTrywait)(sem_t*);
    int (*clockGettime)(clockid_t, struct timespec*);
    /* How long a thread may look busy while every thread is counted as
     * waiting before the run is stopped, in real nanoseconds (0: 10 s). */
    int64_t watchdogNs;
};

/* Starts virtual time at 0 with the master on socket fd; the calling thread
 * is the first thread counted. 0, or -1 when it cannot start. */
int vtStart(int fd, const struct VtCalls* calls);
int vtActive(void);
/* Ends virtual time in the thread that started it, every other thread
 * having ended (the tests start it again and again). */
void vtStop(void);
/* Ends virtual time in a child process after fork (it is the parent's). */
void vtForgetInChild(void);

/* Virtual nanoseconds since the start. */
int64_t vtNow(void);

/* ---- waits */

/* Sleeps until virtual time deadline: 0, or EINTR. */
int vtSleepUntil(int64_t deadline);
/* pthread_mutex_lock; and what unlocking it owes the threads waiting. */
int vtMutexLock(pthread_mutex_t* mutex);
void vtMutexUnlocked(pthread_mutex_t* mutex);
/* A condition wait until deadline (VRIX_VT_NEVER: none): 0 or ETIMEDOUT,
 * with mutex locked again either way. The condition variable itself is
 * not touched: virtual time keeps its waiters. */
int vtCondWait(pthread_cond_t* cond, pthread_mutex_t* mutex, int64_t deadline);
void vtCondSignal(pthread_cond_t* cond, int all);
/* sem_wait until deadline: 0, ETIMEDOUT or EINTR; and sem_post's part. */
int vtSemWait(sem_t* sem, int64_t deadline);
void vtSemPosted(sem_t* sem);

/* ---- threads */

/* Before pthread_create: a slot for the new thread, which counts as running
 * from now on; -1 when the table is full. */
int vtThreadReserve(void);
/* pthread_create failed. */
void vtThreadAbandon(int slot);
/* pthread_create succeeded with thread. */
void vtThreadCreated(int slot, pthread_t thread);
/* In the new thread, first thing. */
void vtThreadBegin(int slot);
/* In the thread, last thing (also when it is cancelled or exits). */
void vtThreadEnd(void);
/* After pthread_cancel(thread): a waiting thread is woken to act on it. */
void vtCancelled(pthread_t thread);
/* Before pthread_join(thread): waits (counted) until the thread has ended. */
void vtJoinWait(pthread_t thread);

/* ---- signals */

/* From a signal handler, first thing: the signal was taken by this thread;
 * fromMaster: the master sent it. */
void vtSignalTaken(int fromMaster);

#ifdef __cplusplus
}
#endif

#endif
