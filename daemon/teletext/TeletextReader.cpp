#include "teletext/TeletextReader.h"

#include "common/Log.h"
#include "display/FrameBuffer.h"
#include "platform/DemuxDevice.h"
#include "teletext/PageRing.h"

#include <algorithm>
#include <cstdint>

TeletextReader::TeletextReader(TeletextPresentation& presentation, std::function<bool()> beforePass)
    : presentation_(presentation), beforePass_(std::move(beforePass))
{
    decoder.setPagePublisher(
        [this](const std::uint8_t* page, const std::uint16_t* placed, TimeStamp pts) { stampPage(page, pts, placed); });
    filterClock_ = [this](TimeStamp& stc) { return readStc(filter_.fd(), stc); };
}

int TeletextReader::readClock(TimeStamp& stc) const
{
    return stcSource_ ? stcSource_(stc) : readStc(filter_.fd(), stc);
}

// ---- start and stop

void TeletextReader::startTeletext(int pid, int page, bool fileMode, int recDelay)
{
    logPrintf("Vrixd: Start TXT filters (PID:%03x, Page:%03x)\n", pid, page);
    if (presentation_.screen != nullptr)
        presentation_.screen->setDefaultPalette();
    presentation_.loadRowColours();
    presentation_.resetPageRing();
    if (fileMode) {
        logPrintf("Vrixd: RecDelay used!\n");
        // Formed in 32 bits and widened with its sign.
        txtTimeOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(recDelay) * 90000u);
    } else {
        logPrintf("Vrixd: RecDelay NOT used!\n");
        txtTimeOffset = 0;
    }
    presentation_.clearShownPage();
    // The rows are emptied before the reader thread exists: from its start
    // on they are the reader's alone.
    for (int row = 0; row < kPageRows; ++row)
        presentation_.clearRowText(row);
    startTeletextFilter(pid, page);
    running_ = true;
}

void TeletextReader::stopTeletext()
{
    if (!running_)
        return;
    stopTeletextFilter();
    for (int row = 0; row < kPageRows; ++row)
        presentation_.clearRowText(row);
    running_ = false;
}

// ---- filter

int TeletextReader::startTeletextFilter(int pid, int page)
{
    decoder.resetPageDecoder(page);
    txtPid_ = pid;
    if (!filter_.start(pid, kTeletextBufferSize, runReader, this))
        return 0;
    logPrintf("Vrixd: PES filter started %x\n", txtPid_);
    return 1;
}

int TeletextReader::stopTeletextFilter()
{
    const DemuxReader::Stop stop = filter_.stop();
    if (stop == DemuxReader::Stop::Failed)
        return 0;
    if (stop == DemuxReader::Stop::Stopped)
        logPrintf("Vrixd: stopped PES filter %x\n", txtPid_);
    return 1;
}

// ---- time stamps

void TeletextReader::stampPage(const std::uint8_t* page, TimeStamp pts, const std::uint16_t* placed)
{
    TimeStamp stc = 0;
    readClock(stc);
    const std::int64_t d = timeDiff(pts, stc);
    TimeStamp time;
    if (d >= -kPtsBehindLimit && d <= kPtsAheadLimit) {
        txtTimeOffset = d;
        time = pts;
    } else {
        time = static_cast<TimeStamp>(static_cast<std::int64_t>(stc) + txtTimeOffset) & kTimeStampMask;
    }
    presentation_.addRingPage(page, time, placed);
}

int TeletextReader::millisecondsUntilDuePage(int limitMs)
{
    const int wait = heldBack_ ? std::min(limitMs, kHeldBackCheckMs) : limitMs;
    if (presentation_.ringRead == presentation_.ringWrite)
        return wait;
    TimeStamp stc = 0;
    readClock(stc);
    const std::int64_t d = timeDiff(presentation_.pageRing[presentation_.ringRead].time, stc);
    if (d <= kDueWindow || d >= kPtsAheadLimit)
        return 0;
    // Rounded up, so that the page is due when the wait ends.
    const std::int64_t ms = (d - kDueWindow + 89) / 90;
    return ms < wait ? static_cast<int>(ms) : wait;
}

void TeletextReader::presentPages()
{
    heldBack_ = beforePass_ && beforePass_();
    const StcSource& clock = stcSource_ ? stcSource_ : filterClock_;
    bool presented = false;
    while (presentation_.presentDuePage(clock) == 1)
        presented = true;
    if (presented)
        presentation_.redrawRows();
}

// ---- reader

void TeletextReader::handleTeletextChunk(const std::uint8_t* chunk, TimeStamp& pts)
{
    // Only a chunk that begins a PES packet (packet_start_code_prefix, then
    // the header) carries a PTS; the bytes of a continuing chunk are data
    // units, and such a chunk keeps the PTS of its packet.
    TimeStamp found = 0;
    if (chunk[0] == 0x00 && chunk[1] == 0x00 && chunk[2] == 0x01 && parsePts(found, chunk, kTeletextChunk) == 0)
        pts = found;
    // EN 300 472: a PES header of 45 bytes plus the data_identifier fills the
    // first slot of a packet, every other slot holds one data unit.
    for (int slot = 0; slot < 4; ++slot) {
        const std::uint8_t* unit = chunk + slot * kDataUnitSize;
        if ((unit[0] == kDataUnitEbuTeletext || unit[0] == kDataUnitEbuTeletextSubtitle) &&
            unit[1] == kDataUnitLength)
            decoder.handleDataUnit(unit, kDataUnitSize, pts);
    }
}

void TeletextReader::runReader(void* self)
{
    static_cast<TeletextReader*>(self)->teletextReader();
}

void TeletextReader::teletextReader()
{
    logPrintf("Vrixd: running Vrixd PES thread...(%03x) page %03x\n", txtPid_, txtWantedPage());
    decoder.resetPageDecoder(txtWantedPage());
    logPrintf("Vrixd: Wanted magazine: %d\n", (txtWantedPage() >> 8) & 0xF);
    TimeStamp pts = 0;
    std::uint8_t chunk[kTeletextChunk];

    for (;;) {
        CancelWindow::test();

        presentPages();

        // Every whole chunk that is there (a short read is dropped), at most
        // what the demultiplexer's buffer holds; then the pages that became
        // due with them. The reads never block: the descriptor is
        // non-blocking.
        int chunks = 0;
        while (chunks < kTeletextChunksPerWake) {
            const ssize_t n = demuxRead(filter_.fd(), chunk, sizeof chunk);
            if (n != kTeletextChunk)
                break;
            handleTeletextChunk(chunk, pts);
            ++chunks;
        }
        if (chunks == kTeletextChunksPerWake)
            continue;
        if (chunks > 0)
            presentPages();

        // Nothing more to read: wait for data or until the next page falls
        // due, whichever comes first.
        const int waitMs = millisecondsUntilDuePage(kTeletextWaitMs);
        if (waitMs <= 0)
            continue;
        CancelWindow::open();
        demuxWait(filter_.fd(), waitMs);
        CancelWindow::close();
    }
}
