#pragma once
// The demultiplexer, "/dev/dvb/card0/demux0": one open per PES filter.
//
// Whatever the path resolves to decides how a descriptor is served: a
// character device gets the receiver's Linux DVB API (its request numbers and
// structure layouts, below); a regular file is the stand-in that plays a
// transport stream against the wall clock (see StandinDemux.h). Callers never
// know which one they have; every operation takes the descriptor that
// demuxOpen returned.
//
// All operations may be called from any thread; a descriptor is used by one
// thread at a time (opened and set up by the main loop, read by one reader).

#include "common/TimeStamp.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

constexpr const char* kDemuxPath = "/dev/dvb/card0/demux0";

// ---- the receiver's DVB API (PowerPC request numbers; O_RDWR | O_NONBLOCK
// is 0x802 there as here)

constexpr unsigned long DMX_STOP = 0x80046F2A;
constexpr unsigned long DMX_SET_PES_FILTER = 0x80046F2C;
constexpr unsigned long DMX_SET_BUFFER_SIZE = 0x80046F2D;
constexpr unsigned long DMX_GET_STC = 0x40106F32;

constexpr int DMX_IN_FRONTEND = 0;
constexpr int DMX_OUT_TAP = 1;
constexpr int DMX_PES_OTHER = 5;  // the pes_type used for subtitle streams
constexpr std::uint32_t DMX_IMMEDIATE_START = 4;

// The receiver's layouts, defined here so that they never depend on the
// build machine's linux/dvb headers (enums are 32-bit ints there).
struct dmx_pes_filter_params {
    std::uint16_t pid;
    std::int32_t input;
    std::int32_t output;
    std::int32_t pes_type;
    std::uint32_t flags;
};
static_assert(sizeof(dmx_pes_filter_params) == 20, "receiver layout");

struct dmx_stc {
    std::uint32_t num;   // which STC (0)
    std::uint32_t base;  // divisor the driver reports (not applied)
    std::uint64_t stc;   // 90 kHz count
};
static_assert(sizeof(dmx_stc) == 16, "receiver layout");

// ---- operations (results as the system calls give them: >= 0 done, -1 and
// errno set on failure)

// Opens rootPath(path) for reading and writing, non-blocking.
int demuxOpen(const char* path = kDemuxPath);

// DMX_SET_BUFFER_SIZE with the size passed as the argument value.
int demuxSetBufferSize(int fd, unsigned long size);

// DMX_SET_PES_FILTER: pid, input DMX_IN_FRONTEND, output DMX_OUT_TAP,
// pes_type 5, flags DMX_IMMEDIATE_START. The PES packets of pid that arrive
// from now on become readable back to back.
int demuxSetPesFilter(int fd, int pid);

// DMX_STOP.
int demuxStop(int fd);

// DMX_GET_STC with num 0 and base 1; stc receives the stc field unchanged.
int demuxGetStc(int fd, TimeStamp& stc);

// The system time clock as the subtitle readers take it: 1 and the STC in
// out, or -1 and out = 0 when the request fails.
int readStc(int fd, TimeStamp& out);

// Non-blocking read of the filtered PES bytes: the count read, or -1 with
// errno EAGAIN when nothing is available. A cancellation point.
ssize_t demuxRead(int fd, void* buffer, std::size_t size);

// Waits at most timeoutMs milliseconds for data to read: 1 when some is
// readable, 0 when the time ran out (or a signal came), -1 when the device
// reports an error (POLLERR, POLLHUP, POLLNVAL) or poll fails. poll(2) on a
// device, a bounded sleep on the stand-in. A cancellation point.
int demuxWait(int fd, int timeoutMs);

// Sleeps timeoutMs milliseconds whether data comes or not (nanosleep(2)):
// for a reader that waits for the rest of a packet. A cancellation point.
void demuxSleep(int timeoutMs);

// Closes the descriptor (and releases the stand-in's reader).
int demuxClose(int fd);
