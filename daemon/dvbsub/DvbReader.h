#pragma once
// The DVB subtitle PES stream (EN 300 743) from the demultiplexer: the
// filter, the reader thread, the reassembly of whole PES packets, the
// presentation-time queue with its show-time deadline, and the decoder.

#include "common/Settings.h"
#include "common/TimeStamp.h"
#include "dvbsub/PesQueue.h"
#include "dvbsub/SubtitleDecoder.h"
#include "platform/DemuxReader.h"
#include "platform/PesArrival.h"

#include <array>
#include <cstdint>
#include <deque>

class FrameBuffer;

constexpr int kPesBufferSize = 65536;
constexpr int kDvbReadSize = 1024;
// The longest the reader waits for data, the queue head or the deadline,
constexpr int kDvbWaitMs = 1000;
// and, while lines it cleared wait under the host GUI, for the screen.
constexpr int kDvbHeldBackCheckMs = 20;
// The reads of one pass (of kDvbReadSize bytes each) at most.
constexpr int kDvbReadsPerPass = 64;

class DvbReader {
public:
    // settings: the daemon's (the longest show time is read there).
    explicit DvbReader(const Settings& settings) : settings_(settings) {}
    ~DvbReader() { stopDvb(); }
    DvbReader(const DvbReader&) = delete;
    DvbReader& operator=(const DvbReader&) = delete;

    // The screen DVB subtitles draw on (not owned; nullptr: none). Set while
    // no reader runs.
    void setScreen(FrameBuffer* screen) { screen_ = screen; }
    FrameBuffer* screen() const { return screen_; }

    // The service step's start and stop. The pages are those of the chosen
    // stream (EN 300 468 6.2.41), -1 for every page on the PID.
    void startDvb(int pid, int compositionPage, int ancillaryPage);
    void stopDvb();
    bool dvbRunning() const { return running_; }

    // 1 when the filter runs and the reader is started, 0 otherwise.
    int startDvbFilter(int pid);
    // 1 when stopped, 0 when the reader could not be cancelled or joined.
    int stopDvbFilter();

    // The lines drawn on whose clear was held back under the host GUI,
    // cleared once the screen is free. Run on the thread that uses the
    // decoder: the DVB reader, or, while none runs, the teletext reader or
    // the main loop. True while lines still wait.
    bool clearHeldBack() { return subtitle_clear_held_back(subtitleDecoder, screen_); }

    // ---- the reader's work (public for the tests)

    // Prepares the decoder and the reassembly as the reader does at its start.
    void resetDvbReader();
    // Feeds the bytes of one read to the reassembly (ISO/IEC 13818-1
    // 2.4.3.6); each complete packet goes to handleDvbPes. A packet is
    // complete when its data field checks (start code, data_identifier and
    // subtitle_stream_id, segments up to the end marker where
    // PES_packet_length ends it); damage (a lying length, a lost transport
    // packet, bits flipped in the header) costs that packet alone: the bytes
    // are looked through again from the one after its start code for the
    // next PES start, also one split between reads.
    void reassembleDvbBytes(const std::uint8_t* bytes, int count);
    // An empty reassembly, as at the reader's start.
    void resetDvbReassembly();
    // The bytes the packet being collected still lacks: 0 when none is
    // partly in, kPesLengthUnknown before its PES_packet_length.
    int missingDvbBytes() const;
    // One pass of the reader's loop after the cancellation point: the queue
    // head, the deadline, the reads of what is there, and when nothing was
    // read a wait of at most kDvbWaitMs in the demultiplexer for data, the
    // head or the deadline (none without a descriptor); with part of a
    // packet in, a sleep until the rest can be there (PesArrival) in place
    // of the wait for data.
    void dvbReaderPass();

    // ---- the presentation-time queue (PesQueue.cpp)

    // Where the queue reads the STC: readStc of the filter unless a test
    // installs its own clock (nullptr restores it). Same results as readStc.
    void setDvbStcSource(DvbStcSource source) { stcSource_ = source; }
    int dvbReadStc(TimeStamp& stc);
    // Where the show-time deadline reads the time: the monotonic clock
    // unless a test installs its own (nullptr restores it). Milliseconds.
    void setDvbMonotonicSource(DvbMonotonicSource source) { monotonicSource_ = source; }
    std::int64_t dvbMonotonicMs();
    // One complete PES packet of size bytes.
    void handleDvbPes(const std::uint8_t* data, int size);
    // Decodes the head of the queue if its time has come (one packet a call).
    void presentDuePes();
    // Arms the show-time deadline after a packet was decoded at nowMs of
    // the monotonic clock.
    void setClearDeadline(std::int64_t nowMs);
    // Takes every entry out of the queue.
    void clearPesQueue();

    int dvbPid() const { return dvbPid_; }
    int dvbFd() const { return filter_.fd(); }
    bool dvbThreadRunning() const { return filter_.threadRunning(); }

    SubtitleDecoder subtitleDecoder;
    // Packets waiting for their time, in arrival order.
    std::deque<QueuedPes> pesQueue;
    // The time of the entry at the head of pesQueue.
    TimeStamp nextDuePts = 0;
    // The time of the monotonic clock (milliseconds) after which the display
    // is cleared; 0 means no deadline. A show time is a duration from the
    // moment the page was shown (EN 300 743 7.2.2, page_time_out): counted
    // on the STC it would last as long again as a backward jump of the
    // stream's clock, and end early at a forward one.
    std::int64_t clearDeadline = 0;

    // Reassembly: the PES packet being collected, from its start code on
    // (and what followed it, while it is being looked through after damage).
    std::array<std::uint8_t, kPesBufferSize> pesBuffer{};
    int pesHave = 0;  // bytes collected
    int pesNeed = 0;  // PES_packet_length + 6, known once 6 bytes are in

private:
    enum class Check { Wait, Whole, Damaged };
    Check checkCollected();
    void dropCollected(int count);
    void resynchronise();
    void queuePacket(TimeStamp time, const std::uint8_t* data, int size);
    // The reader thread: the reset, then passes until it is cancelled.
    static void dvbReader(void* self);

    const Settings& settings_;
    FrameBuffer* screen_ = nullptr;
    DemuxReader filter_{"DVB "};
    DvbStcSource stcSource_ = nullptr;
    DvbMonotonicSource monotonicSource_ = nullptr;
    int dvbPid_ = 0;
    bool running_ = false;
    // How far the packet being collected has been checked: every byte
    // before checkedTo; its data field begins at dataAt, the subtitling
    // segment (or the end marker) looked for next at segmentAt.
    int checkedTo = 0;
    int dataAt = 0;
    int segmentAt = 0;
    PesArrival arrival_;
};
