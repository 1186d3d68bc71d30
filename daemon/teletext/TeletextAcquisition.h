#pragma once
// The teletext PES stream (EN 300 472) from the demultiplexer: the filter
// and the reader thread.

#include "common/TimeStamp.h"

#include <pthread.h>

constexpr unsigned long kTeletextBufferSize = 0x10000;  // 356 whole chunks
constexpr int kTeletextChunk = 184;                      // one TS payload
// The reader reads at most what the buffer holds before it presents again,
constexpr int kTeletextChunksPerWake = static_cast<int>(kTeletextBufferSize / kTeletextChunk);
// and waits at most this long for data when no page falls due.
constexpr int kTeletextWaitMs = 1000;

extern int txtPid;         // PID being filtered
extern int txtWantedPage;  // magazine x 256 + BCD page number, -1 none
extern int txtFd;          // the open demultiplexer, -1 closed
extern pthread_t txtThread;
extern bool txtThreadRunning;  // whether txtThread holds a thread

// 1 when the filter runs and the reader thread is started, 0 otherwise.
int startTeletextFilter(int pid, int page);
// 1 when stopped (or nothing ran), 0 when the reader could not be cancelled
// or joined.
int stopTeletextFilter();

// The reader thread: chunks of 184 bytes, the PTS, four data-unit slots per
// chunk, the page ring before and after the chunks it reads; between them it
// waits in the demultiplexer for data or for the next page to fall due.
// Ends only by cancellation.
void* teletextReader(void*);

// One chunk of the stream as the reader handles it: the PTS of a chunk that
// begins a PES packet updates pts, other chunks keep it; each of the four
// 46-byte slots that holds a teletext data unit goes to the page decoder.
void handleTeletextChunk(const std::uint8_t* chunk, TimeStamp& pts);
