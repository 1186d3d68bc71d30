// The DVB reader: the PES filter, the reader thread, the reassembly of whole
// PES packets and the start and stop of the service step.

#include "dvbsub/DvbReader.h"

#include "common/Log.h"
#include "platform/DemuxDevice.h"
#include "platform/PesStart.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A wait of ms milliseconds, at most kDvbWaitMs; 0 when due.
int boundedWait(std::int64_t ms)
{
    return ms <= 0 ? 0 : ms > kDvbWaitMs ? kDvbWaitMs : static_cast<int>(ms);
}

// Milliseconds until a time of the 90 kHz clock, rounded up; 0 when due.
int millisecondsUntil(TimeStamp when, TimeStamp now)
{
    const std::int64_t ticks = timeDiff(when, now);
    return boundedWait(ticks <= 0 ? 0 : (ticks + 89) / 90);
}

}  // namespace

// ---- start and stop of the service step

void DvbReader::startDvb(int pid, int compositionPage, int ancillaryPage)
{
    logPrintf("Vrixd: Start DVB filters (PID:%03x)\n", pid);
    subtitleDecoder.compositionPageId = compositionPage;
    subtitleDecoder.ancillaryPageId = ancillaryPage;
    startDvbFilter(pid);
    running_ = true;
}

void DvbReader::stopDvb()
{
    if (!running_)
        return;
    stopDvbFilter();
    running_ = false;
}

// ---- filter

int DvbReader::startDvbFilter(int pid)
{
    dvbPid_ = pid;
    if (!filter_.start(pid, 0, dvbReader, this))
        return 0;
    logPrintf("Vrixd: DVB PES filter started %x\n", dvbPid_);
    return 1;
}

int DvbReader::stopDvbFilter()
{
    const DemuxReader::Stop stop = filter_.stop();
    if (stop == DemuxReader::Stop::Failed)
        return 0;
    if (stop == DemuxReader::Stop::Stopped)
        logPrintf("Vrixd: stopped DVB PES filter\n");
    subtitle_set_enabled(subtitleDecoder, 0);
    logPrintf("Vrixd: Clean up DVB queue.\n");
    clearPesQueue();
    return 1;
}

// ---- reassembly

namespace {

// packet_start_code_prefix and the stream_id of private_stream_1.
constexpr std::uint8_t kDataIdentifier = 0x20;      // EN 300 743 7.1
constexpr std::uint8_t kSubtitleStreamId = 0x00;
constexpr std::uint8_t kSegmentSync = 0x0F;
constexpr std::uint8_t kEndOfPesMarker = 0xFF;

// Checks the bytes collected since the last call against what a PES packet
// of DVB subtitles is (ISO/IEC 13818-1 2.4.3.6, EN 300 743 7.1): the start
// code, a length that the buffer holds, data_identifier and
// subtitle_stream_id, segments that follow one another and the end marker
// exactly where PES_packet_length ends the packet.
}  // namespace

DvbReader::Check DvbReader::checkCollected()
{
    for (; checkedTo < pesHave; ++checkedTo) {
        if (checkedTo > 8) {
            // In the data field only these places are looked at; the bytes
            // between them are passed over in one step.
            int next = pesHave;
            for (const int place : {dataAt, dataAt + 1, segmentAt, segmentAt + 5})
                if (place >= checkedTo && place < next)
                    next = place;
            checkedTo = next;
            if (checkedTo >= pesHave)
                break;
        }
        const int at = checkedTo;
        const std::uint8_t b = pesBuffer[static_cast<std::size_t>(at)];
        if (at < 4) {
            if (b != kPesStart[at])
                return Check::Damaged;
        } else if (at == 5) {
            pesNeed = pesBuffer[4] * 256 + b + 6;
            if (pesNeed > kPesBufferSize)
                return Check::Damaged;
        } else if (at == 8) {
            // The data field: data_identifier, subtitle_stream_id, at least
            // the end marker.
            dataAt = 9 + b;
            segmentAt = dataAt + 2;
            if (segmentAt + 1 > pesNeed)
                return Check::Damaged;
        } else if (at > 8 && at == dataAt) {
            if (b != kDataIdentifier)
                return Check::Damaged;
        } else if (at > 8 && at == dataAt + 1) {
            if (b != kSubtitleStreamId)
                return Check::Damaged;
        } else if (at > 8 && at == segmentAt) {
            if (b == kEndOfPesMarker) {
                ++checkedTo;
                return at == pesNeed - 1 ? Check::Whole : Check::Damaged;
            }
            // A segment's header, and the end marker after it, lie within
            // the packet.
            if (b != kSegmentSync || segmentAt + 6 > pesNeed - 1)
                return Check::Damaged;
        } else if (at > 8 && at == segmentAt + 5) {
            // The segment_length: the next segment, or the end marker, must
            // lie within the packet.
            segmentAt += 6 + (pesBuffer[static_cast<std::size_t>(at - 1)] * 256 + b);
            if (segmentAt > pesNeed - 1)
                return Check::Damaged;
        }
    }
    return Check::Wait;
}

// Drops the first count bytes collected; the rest is checked anew.
void DvbReader::dropCollected(int count)
{
    if (count < pesHave)
        std::memmove(pesBuffer.data(), pesBuffer.data() + count, static_cast<std::size_t>(pesHave - count));
    pesHave = std::max(0, pesHave - count);
    pesNeed = 0;
    checkedTo = 0;
    dataAt = 0;
    segmentAt = 0;
}

// The bytes of a damaged packet are looked through for the next PES start
// (one that the bytes at the end begin counts); everything before it goes.
void DvbReader::resynchronise()
{
    dropCollected(nextPesStart(pesBuffer.data(), pesHave));
}

void DvbReader::reassembleDvbBytes(const std::uint8_t* bytes, int count)
{
    int i = 0;
    while (i < count) {
        // The whole packet fits the buffer (a longer one counts as
        // damaged), so there is always room for one more byte.
        const int take = std::min(count - i, kPesBufferSize - pesHave);
        std::memcpy(pesBuffer.data() + pesHave, bytes + i, static_cast<std::size_t>(take));
        pesHave += take;
        i += take;
        for (;;) {
            const Check check = checkCollected();
            if (check == Check::Wait)
                break;
            if (check == Check::Whole) {
                const int size = pesNeed;
                handleDvbPes(pesBuffer.data(), size);
                arrival_.packetComplete(size);
                dropCollected(size);
            } else {
                resynchronise();
            }
        }
    }
}

void DvbReader::resetDvbReassembly()
{
    pesHave = 0;
    dropCollected(0);
    arrival_.reset();
}

int DvbReader::missingDvbBytes() const
{
    if (pesHave == 0)
        return 0;
    if (pesNeed == 0)
        return kPesLengthUnknown;
    return std::max(1, pesNeed - pesHave);
}

// ---- reader

void DvbReader::resetDvbReader()
{
    subtitleDecoder.screen = screen_;
    subtitleDecoder.left = subtitleDecoder.top = subtitleDecoder.right = subtitleDecoder.bottom = 0;
    subtitleDecoder.display = 0;
    subtitleDecoder.displayChanged = 0;
    logPrintf("Vrixd: DVB Thread...\n");
    subtitle_free_pages(subtitleDecoder);
    subtitle_set_enabled(subtitleDecoder, 1);
    resetDvbReassembly();
    clearDeadline = 0;
}

void DvbReader::dvbReaderPass()
{
    clearHeldBack();
    presentDuePes();
    if (clearDeadline != 0 && dvbMonotonicMs() > clearDeadline) {
        clearDeadline = 0;
        subtitle_clear_display(subtitleDecoder);
    }

    // Every byte that is there, up to a bound per pass (the descriptor is
    // non-blocking, so a read never waits).
    std::array<std::uint8_t, kDvbReadSize> bytes;
    int reads = 0;
    int bytesRead = 0;
    for (; reads < kDvbReadsPerPass; ++reads) {
        const ssize_t n = filter_.read(bytes.data(), bytes.size());
        if (n < 0 && errno == EOVERFLOW) {
            resetDvbReassembly();  // bytes were lost: the packet begun is incomplete
            continue;
        }
        if (n <= 0)
            break;
        reassembleDvbBytes(bytes.data(), static_cast<int>(n));
        bytesRead += static_cast<int>(n);
    }
    if (filter_.fd() < 0 || reads == kDvbReadsPerPass)
        return;
    arrival_.afterReads(monotonicMicroseconds(), bytesRead, missingDvbBytes());
    if (reads > 0 && !arrival_.sleepsForPacket())
        return;

    // Nothing to read, or part of a packet in: wait for data (or sleep
    // until the rest of the packet can be there), for the head of the queue
    // to fall due or for the deadline, whichever comes first; lines held
    // back under the host GUI are looked at again soon.
    int waitMs = subtitleDecoder.heldBottom > subtitleDecoder.heldTop ? kDvbHeldBackCheckMs : kDvbWaitMs;
    if (!pesQueue.empty()) {
        TimeStamp stc = 0;
        dvbReadStc(stc);
        waitMs = std::min(waitMs, millisecondsUntil(nextDuePts, stc));
    }
    if (clearDeadline != 0)
        waitMs = std::min(waitMs, boundedWait(clearDeadline + 1 - dvbMonotonicMs()));
    if (waitMs <= 0)
        return;
    const int sleepMs = arrival_.sleepMs(waitMs);
    if (sleepMs >= 0)
        filter_.sleep(sleepMs);
    else
        filter_.wait(waitMs);
}

void DvbReader::dvbReader(void* self)
{
    DvbReader& reader = *static_cast<DvbReader*>(self);
    reader.resetDvbReader();
    for (;;) {
        CancelWindow::test();
        reader.dvbReaderPass();
    }
}
