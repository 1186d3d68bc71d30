#pragma once
// The teletext PES stream (EN 300 472) from the demultiplexer: the filter,
// the reader thread, the reassembly of its PES packets, the assembly of the
// wanted page and the time stamps of its versions, which go to the
// presentation's ring.

#include "common/TeletextCharacters.h"
#include "common/TimeStamp.h"
#include "platform/DemuxReader.h"
#include "platform/PesArrival.h"
#include "teletext/PageDecoder.h"
#include "teletext/TeletextPresentation.h"

#include <array>
#include <cstdint>
#include <functional>

constexpr unsigned long kTeletextBufferSize = 0x10000;
// The reader reads at most what the buffer holds before it presents again,
// in reads of this size (a read may end anywhere),
constexpr int kTeletextReadSize = 4096;
constexpr int kTeletextReadsPerWake = static_cast<int>(kTeletextBufferSize / kTeletextReadSize);
// and waits at most this long for data when no page falls due, or, while
// DVB lines wait under the host GUI for their clear, this.
constexpr int kTeletextWaitMs = 1000;
constexpr int kHeldBackCheckMs = 20;
// The longest PES packet it reassembles: a PES_packet_length of EN 300 472
// (N x 184 - 6) allows at most 356 payloads of 184 bytes.
constexpr int kTeletextPesMax = 65536;

class TeletextReader {
public:
    // presentation: where the pages go and are drawn. beforePass: run on the
    // reader thread at every pass before the due pages are presented (the
    // DVB lines held back under the host GUI are cleared there), true while
    // something still waits for the screen; may be empty.
    TeletextReader(TeletextPresentation& presentation, std::function<bool()> beforePass);
    ~TeletextReader() { stopTeletext(); }
    TeletextReader(const TeletextReader&) = delete;
    TeletextReader& operator=(const TeletextReader&) = delete;

    // The service step's start and stop: the ring, the shown page and the
    // rows emptied, the time offset (recDelay seconds when playing back a
    // file with it on), then the filter. stopTeletext empties the rows
    // again; nothing when no teletext runs.
    void startTeletext(int pid, int page, bool fileMode, int recDelay);
    void stopTeletext();
    bool teletextRunning() const { return running_; }

    // 1 when the filter runs and the reader thread is started, 0 otherwise.
    int startTeletextFilter(int pid, int page);
    // 1 when stopped (or nothing ran), 0 when the reader could not be
    // cancelled or joined.
    int stopTeletextFilter();

    // Feeds the bytes of one read, however many, to the reassembly of the
    // PES stream by its own structure (ISO/IEC 13818-1 2.4.3.6, EN 300 472
    // 4): start code and private_stream_1, PES_packet_length, the header
    // (its PTS becomes the current PTS), data_identifier, then data units
    // of their stated lengths up to the packet's end. Each whole packet
    // whose data_identifier is EBU data (0x10 to 0x1F, or 0x99 to 0x9B of
    // EN 301 775) hands its teletext data units (data_unit_id 0x02 or 0x03,
    // length 0x2C) to the page decoder with the current PTS; other units
    // are passed over by their length. A damaged packet (a length it cannot
    // hold, a data unit that runs past its end, another stream_id) is
    // looked through again from the byte after its start code for the next
    // PES start, also one split between reads; nothing is decoded from it.
    void reassembleTeletextBytes(const std::uint8_t* bytes, int count);
    // An empty reassembly and the current PTS 0, as at the reader's start.
    void resetTeletextReassembly();
    // The bytes the packet being collected still lacks: 0 when none is
    // partly in, kPesLengthUnknown before its PES_packet_length.
    int missingTeletextBytes() const;

    // Gives a published page version (920 bytes, the characters packet X/26
    // places on it or nullptr, and its character set as
    // PageDecoder::characterSetCode gives it) its presentation time and adds
    // it to the ring.
    void stampPage(const std::uint8_t* page, TimeStamp pts, const std::uint16_t* placed = nullptr,
                   int characterSetCode = kUndesignatedGroup);
    // Presents every due page of the ring, then redraws the rows.
    void presentPages();
    // How long the reader may wait for data before presentPages has
    // something to do: 0 when the ring's next page is due, the milliseconds
    // until it falls due (rounded up), at most limitMs (kHeldBackCheckMs
    // while the last pass left DVB lines held back).
    int millisecondsUntilDuePage(int limitMs);

    // The STC of the filter, or of the clock a test sets (nullptr: the
    // filter's again).
    void setStcSource(StcSource source) { stcSource_ = std::move(source); }
    int readClock(TimeStamp& stc) const;

    int txtPid() const { return txtPid_; }
    int txtWantedPage() const { return decoder.wantedPage(); }
    int txtFd() const { return filter_.fd(); }
    bool txtThreadRunning() const { return filter_.threadRunning(); }

    // Offset between presentation times and the STC, used for pages whose
    // PTS cannot be believed; replaced by every believable PTS.
    std::int64_t txtTimeOffset = 0;
    PageDecoder decoder;

private:
    static void runReader(void* self);
    // The reader thread's loop: the page ring, then reads of whatever the
    // demultiplexer holds into the reassembly, then the page ring again;
    // between them it waits in the demultiplexer for data, or, holding part
    // of a packet, sleeps until the rest can be there (PesArrival), in
    // either case no longer than until the next page falls due. Ends only by
    // cancellation.
    void teletextReader();
    enum class Check { Wait, Whole, Damaged };
    Check checkCollected() const;
    void handleTeletextPes();
    void dropCollected(int count);
    void resynchronise();

    TeletextPresentation& presentation_;
    std::function<bool()> beforePass_;
    bool heldBack_ = false;  // what beforePass_ last said
    StcSource stcSource_;
    StcSource filterClock_;
    DemuxReader filter_{""};
    int txtPid_ = 0;
    bool running_ = false;

    // Reassembly: the PES packet being collected, from its start code on
    // (and what followed it, while it is looked through after damage).
    std::array<std::uint8_t, kTeletextPesMax> pes_{};
    int pesHave_ = 0;  // bytes collected
    TimeStamp pts_ = 0;  // of the last whole packet that carried one
    PesArrival arrival_;
};
