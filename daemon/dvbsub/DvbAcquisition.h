#pragma once
// The DVB subtitle PES stream (EN 300 743) from the demultiplexer: the
// filter, the reader thread and the reassembly of whole PES packets.

#include <array>
#include <cstdint>
#include <pthread.h>

constexpr int kPesBufferSize = 65536;
constexpr int kDvbReadSize = 1024;
// The longest the reader waits for data, the queue head or the deadline,
constexpr int kDvbWaitMs = 1000;
// and, while lines it cleared wait under the host GUI, for the screen.
constexpr int kDvbHeldBackCheckMs = 20;
// The reads of one pass (of kDvbReadSize bytes each) at most.
constexpr int kDvbReadsPerPass = 64;

extern int dvbPid;  // PID being filtered
// The pages of the stream that the reader decodes (EN 300 468 6.2.41), -1
// for every page on the PID.
extern int dvbCompositionPage;
extern int dvbAncillaryPage;
extern int dvbFd;   // the open demultiplexer, -1 closed
extern pthread_t dvbThread;
extern bool dvbThreadRunning;  // whether dvbThread holds a thread

// Reassembly: the PES packet being collected, from its start code on (and
// what followed it, while it is being looked through after damage).
extern std::array<std::uint8_t, kPesBufferSize> pesBuffer;
extern int pesHave;  // bytes collected
extern int pesNeed;  // PES_packet_length + 6, known once 6 bytes are in

// 1 when the filter runs and the reader is started, 0 otherwise.
int startDvbFilter(int pid);
// 1 when stopped, 0 when the reader could not be cancelled or joined.
int stopDvbFilter();

// The reader thread; ends only by cancellation.
void* dvbReader(void*);

// Prepares the decoder and the reassembly as the reader does at its start.
void resetDvbReader();
// Feeds the bytes of one read to the reassembly (ISO/IEC 13818-1 2.4.3.6);
// each complete packet goes to handleDvbPes. A packet is complete when its
// data field checks (start code, data_identifier and subtitle_stream_id,
// segments up to the end marker where PES_packet_length ends it); damage (a
// lying length, a lost transport packet, bits flipped in the header) costs
// that packet alone: the bytes are looked through again from the one after
// its start code for the next PES start, also one split between reads.
void reassembleDvbBytes(const std::uint8_t* bytes, int count);
// An empty reassembly, as at the reader's start.
void resetDvbReassembly();
// One pass of the reader's loop after the cancellation point: the queue
// head, the deadline, the reads of what is there, and when nothing was read
// a wait of at most kDvbWaitMs in the demultiplexer for data, the head or
// the deadline (none without a descriptor).
void dvbReaderPass();
