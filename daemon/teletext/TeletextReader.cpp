#include "teletext/TeletextReader.h"

#include "common/Log.h"
#include "display/FrameBuffer.h"
#include "platform/DemuxDevice.h"
#include "platform/PesStart.h"
#include "teletext/PageRing.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

TeletextReader::TeletextReader(TeletextPresentation& presentation, std::function<bool()> beforePass)
    : presentation_(presentation), beforePass_(std::move(beforePass))
{
    decoder.setPagePublisher(
        [this](const std::uint8_t* page, const std::uint16_t* placed, TimeStamp pts) {
            stampPage(page, pts, placed, decoder.characterSetCode());
        });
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

void TeletextReader::stampPage(const std::uint8_t* page, TimeStamp pts, const std::uint16_t* placed,
                               int characterSetCode)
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
    presentation_.addRingPage(page, time, placed, characterSetCode);
}

int TeletextReader::millisecondsUntilDuePage(int limitMs)
{
    const int wait = heldBack_ ? std::min(limitMs, kHeldBackCheckMs) : limitMs;
    if (presentation_.ringRead == presentation_.ringWrite)
        return wait;
    TimeStamp stc = 0;
    readClock(stc);
    const std::int64_t d = timeDiff(presentation_.pageRing[presentation_.ringRead].time, stc);
    if (d <= kDueWindow || d > kPtsAheadLimit)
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

// ---- reassembly

namespace {

// packet_start_code_prefix and the stream_id of private_stream_1.
constexpr int kPesHeaderFixed = 9;  // up to PES_header_data_length
constexpr std::uint8_t kStuffingUnit = 0xFF;

int pesPacketSize(const std::uint8_t* pes)
{
    return pes[4] * 256 + pes[5] + 6;
}

// EBU data (EN 300 472 4.3), or the EBU data of EN 301 775 4.3.
bool isEbuData(std::uint8_t dataIdentifier)
{
    return (dataIdentifier >= 0x10 && dataIdentifier <= 0x1F) || (dataIdentifier >= 0x99 && dataIdentifier <= 0x9B);
}

}  // namespace

// Whether the bytes collected make a whole packet yet: the start code as far
// as it has come, a PES_packet_length that holds the header and the
// data_identifier, and, once the packet is in, data units that end where it
// ends (a lone last byte only as stuffing).
TeletextReader::Check TeletextReader::checkCollected() const
{
    const std::uint8_t* p = pes_.data();
    for (int i = 0; i < 4 && i < pesHave_; ++i)
        if (p[i] != kPesStart[i])
            return Check::Damaged;
    if (pesHave_ < kPesHeaderFixed)
        return Check::Wait;
    const int size = pesPacketSize(p);
    const int dataAt = kPesHeaderFixed + p[8];
    if (size > kTeletextPesMax || dataAt >= size)
        return Check::Damaged;
    if (pesHave_ < size)
        return Check::Wait;
    if (!isEbuData(p[dataAt]))
        return Check::Whole;
    int at = dataAt + 1;
    while (at + 1 < size)
        at += 2 + p[at + 1];
    if (at > size || (at == size - 1 && p[at] != kStuffingUnit))
        return Check::Damaged;
    return Check::Whole;
}

// A whole packet: its PTS, then its teletext data units in order.
void TeletextReader::handleTeletextPes()
{
    const std::uint8_t* p = pes_.data();
    const int size = pesPacketSize(p);
    const int dataAt = kPesHeaderFixed + p[8];
    if (!isEbuData(p[dataAt]))
        return;
    TimeStamp found = 0;
    if (parsePts(found, p, static_cast<std::size_t>(dataAt)) == 0)
        pts_ = found;
    for (int at = dataAt + 1; at + 1 < size; at += 2 + p[at + 1]) {
        const std::uint8_t id = p[at];
        if ((id == kDataUnitEbuTeletext || id == kDataUnitEbuTeletextSubtitle) && p[at + 1] == kDataUnitLength)
            decoder.handleDataUnit(p + at, kDataUnitSize, pts_);
    }
}

// Drops the first count bytes collected; the rest is checked anew.
void TeletextReader::dropCollected(int count)
{
    if (count < pesHave_)
        std::memmove(pes_.data(), pes_.data() + count, static_cast<std::size_t>(pesHave_ - count));
    pesHave_ = std::max(0, pesHave_ - count);
}

// The bytes of a damaged packet are looked through for the next PES start
// (one that the bytes at the end begin counts); everything before it goes.
void TeletextReader::resynchronise()
{
    dropCollected(nextPesStart(pes_.data(), pesHave_));
}

void TeletextReader::reassembleTeletextBytes(const std::uint8_t* bytes, int count)
{
    int i = 0;
    while (i < count) {
        // A whole packet fits the buffer (a longer one counts as damaged),
        // so there is always room for one more byte.
        const int take = std::min(count - i, kTeletextPesMax - pesHave_);
        std::memcpy(pes_.data() + pesHave_, bytes + i, static_cast<std::size_t>(take));
        pesHave_ += take;
        i += take;
        for (;;) {
            const Check check = checkCollected();
            if (check == Check::Wait)
                break;
            if (check == Check::Whole) {
                handleTeletextPes();
                arrival_.packetComplete(pesPacketSize(pes_.data()));
                dropCollected(pesPacketSize(pes_.data()));
            } else {
                resynchronise();
            }
        }
    }
}

void TeletextReader::resetTeletextReassembly()
{
    pesHave_ = 0;
    pts_ = 0;
    arrival_.reset();
}

int TeletextReader::missingTeletextBytes() const
{
    if (pesHave_ == 0)
        return 0;
    if (pesHave_ < 6)
        return kPesLengthUnknown;
    return std::max(1, pesPacketSize(pes_.data()) - pesHave_);
}

// ---- reader

void TeletextReader::runReader(void* self)
{
    static_cast<TeletextReader*>(self)->teletextReader();
}

void TeletextReader::teletextReader()
{
    logPrintf("Vrixd: running Vrixd PES thread...(%03x) page %03x\n", txtPid_, txtWantedPage());
    decoder.resetPageDecoder(txtWantedPage());
    logPrintf("Vrixd: Wanted magazine: %d\n", (txtWantedPage() >> 8) & 0xF);
    resetTeletextReassembly();
    std::uint8_t bytes[kTeletextReadSize];

    for (;;) {
        CancelWindow::test();

        presentPages();

        // Whatever is there, at most what the demultiplexer's buffer holds;
        // then the pages that became due with it. The reads never block:
        // the descriptor is non-blocking.
        int reads = 0;
        int bytesRead = 0;
        for (; reads < kTeletextReadsPerWake; ++reads) {
            const ssize_t n = filter_.read(bytes, sizeof bytes);
            if (n < 0 && errno == EOVERFLOW) {
                pesHave_ = 0;  // bytes were lost: the packet begun is incomplete
                continue;
            }
            if (n <= 0)
                break;
            reassembleTeletextBytes(bytes, static_cast<int>(n));
            bytesRead += static_cast<int>(n);
        }
        arrival_.afterReads(monotonicMicroseconds(), bytesRead, missingTeletextBytes());
        if (reads == kTeletextReadsPerWake)
            continue;
        if (reads > 0)
            presentPages();

        // Nothing more to read: wait for data, or with part of a packet in
        // sleep until the rest can be there; no longer than until the next
        // page falls due.
        const int waitMs = millisecondsUntilDuePage(kTeletextWaitMs);
        if (waitMs <= 0)
            continue;
        const int sleepMs = arrival_.sleepMs(waitMs);
        if (sleepMs >= 0)
            filter_.sleep(sleepMs);
        else
            filter_.wait(waitMs);
    }
}
