#pragma once
// The teletext PES stream (EN 300 472) from the demultiplexer: the filter,
// the reader thread, the assembly of the wanted page and the time stamps of
// its versions, which go to the presentation's ring.

#include "common/TeletextCharacters.h"
#include "common/TimeStamp.h"
#include "platform/DemuxReader.h"
#include "teletext/PageDecoder.h"
#include "teletext/TeletextPresentation.h"

#include <cstdint>
#include <functional>

constexpr unsigned long kTeletextBufferSize = 0x10000;  // 356 whole chunks
constexpr int kTeletextChunk = 184;                      // one TS payload
// The reader reads at most what the buffer holds before it presents again,
constexpr int kTeletextChunksPerWake = static_cast<int>(kTeletextBufferSize / kTeletextChunk);
// and waits at most this long for data when no page falls due, or, while
// DVB lines wait under the host GUI for their clear, this.
constexpr int kTeletextWaitMs = 1000;
constexpr int kHeldBackCheckMs = 20;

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

    // One chunk of the stream as the reader handles it: the PTS of a chunk
    // that begins a PES packet updates pts, other chunks keep it; each of
    // the four 46-byte slots that holds a teletext data unit goes to the
    // page decoder.
    void handleTeletextChunk(const std::uint8_t* chunk, TimeStamp& pts);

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
    // The reader thread's loop: chunks of 184 bytes, the PTS, four data-unit
    // slots per chunk, the page ring before and after the chunks it reads;
    // between them it waits in the demultiplexer for data or for the next
    // page to fall due. Ends only by cancellation.
    void teletextReader();

    TeletextPresentation& presentation_;
    std::function<bool()> beforePass_;
    bool heldBack_ = false;  // what beforePass_ last said
    StcSource stcSource_;
    StcSource filterClock_;
    DemuxReader filter_{""};
    int txtPid_ = 0;
    bool running_ = false;
};
