#pragma once
// The demultiplexer stand-in: a regular file of "key=value" lines in place of
// the device node,
//
//   stream=/absolute/path/of/a/transport/stream.ts
//   start=<CLOCK_REALTIME in microseconds at which the stream clock starts>
//   loop=0 or 1
//   pcr_pid=<the PID whose PCR is the stream clock> (optional)
//
// Every open is an independent reader that plays the named stream against
// the wall clock. The stream clock is the first clock reference plus the time
// elapsed since start (90 kHz, 33 bits); it runs before start too. Arrival
// times and the clock reference come from the PCR of pcr_pid (without the
// key, or when that PID carries none, of the first PID that carries one), a
// packet between two PCRs arriving at the time its position interpolates
// (see PcrTimeline.h, also for discontinuities); a stream without PCR has a
// packet arrive 100 ms before the PTS of its PES packet and the clock
// reference is the first PTS minus 100 ms (a PTS that jumped is placed by
// its position, see PtsTimeline.h). A new pcr_pid written while the
// stream plays switches every reader to that clock. A PES filter
// delivers the PES packets of its PID back to back, beginning with the first
// packet that starts after the filter was set; a byte becomes readable when
// the clock reaches the arrival of its transport packet; a packet sent twice
// in a row (same continuity_counter, no discontinuity_indicator) is
// delivered once, as a real demultiplexer does. With loop=1 the
// stream starts again at its end, every time stamp shifted by its duration.
// Nothing ever blocks: with nothing due a read fails with EAGAIN.

#include "common/TimeStamp.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Whether fd is a descriptor the stand-in serves.
bool standinIsDemux(int fd);

// Creates a reader for the stand-in file open on fd (read for its settings),
// which is looked at again at settingsPath while the reader plays; false
// with errno set when the file or its stream cannot be used.
bool standinAttach(int fd, const char* settingsPath);
// Releases the reader of fd (the descriptor itself is closed by the caller).
void standinDetach(int fd);

// The requests; results as ioctl(2) gives them (0 done, -1 and errno).
int standinSetBufferSize(int fd, unsigned long size);
int standinSetPesFilter(int fd, int pid);
int standinStop(int fd);
int standinGetStc(int fd, TimeStamp& stc);
ssize_t standinRead(int fd, void* buffer, std::size_t size);
// Sleeps until data is due or timeoutMs has passed, whichever comes first:
// 1 when data is readable afterwards, 0 otherwise.
int standinWait(int fd, int timeoutMs);
// The stream time of the reader of fd: 90 kHz ticks since the stream clock's
// first clock reference (negative before start); -1 and EBADF when fd is no
// reader of the stand-in.
int standinStreamTime(int fd, std::int64_t& ticks);

// The wall clock the stand-in plays against, in microseconds since the
// epoch: CLOCK_REALTIME unless a test installs its own (nullptr restores it).
using StandinWallClock = std::int64_t (*)();
void standinSetWallClock(StandinWallClock clock);
std::int64_t standinWallClockNow();
