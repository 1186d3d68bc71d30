// The presentation-time queue: decode now or hold until the STC reaches the
// PTS (ISO/IEC 13818-1 2.7.4: a PES packet is presented at its PTS), and the
// show-time deadline.

#include "dvbsub/PesQueue.h"

#include "common/MonotonicClock.h"
#include "dvbsub/DvbReader.h"
#include "platform/DemuxDevice.h"

#include <algorithm>

void DvbReader::queuePacket(TimeStamp time, const std::uint8_t* data, int size)
{
    const bool wasEmpty = pesQueue.empty();
    QueuedPes entry;
    entry.pts = time;
    entry.data.assign(data, data + size);
    entry.size = size;
    pesQueue.push_back(std::move(entry));
    if (wasEmpty)
        nextDuePts = time;
}

// ---- clock

int DvbReader::dvbReadStc(TimeStamp& stc)
{
    if (stcSource_ != nullptr)
        return stcSource_(stc);
    return readStc(filter_.fd(), stc);
}

std::int64_t DvbReader::dvbMonotonicMs()
{
    return monotonicSource_ != nullptr ? monotonicSource_() : monotonicMilliseconds();
}

// ---- arrival of a packet

void DvbReader::handleDvbPes(const std::uint8_t* data, int size)
{
    if (data == nullptr || size <= 0)
        return;
    TimeStamp stc = 0;
    dvbReadStc(stc);

    TimeStamp pts = 0;
    bool immediate = true;
    TimeStamp queueTime = stc;
    if (parsePts(pts, data, static_cast<std::size_t>(size)) == 0) {
        const std::int64_t d = timeDiff(pts, stc);
        immediate = !(d > kDeferMinTicks && d <= kDeferMaxTicks);
        // Behind other packets an immediate one is due right after them:
        // at its PTS when that lies just ahead, otherwise at the STC of its
        // arrival (a PTS that has passed, or one taken for a wrong one), so
        // that it holds up nothing behind it; a PTS long past would turn,
        // as the clock runs on, into one far ahead (times compare modulo
        // the clock) and hold the queue for hours.
        queueTime = d > 0 && d <= kDeferMaxTicks ? pts : stc;
    }

    if (immediate && pesQueue.empty()) {
        subtitle_process_pes(subtitleDecoder, data, size);
        setClearDeadline(dvbMonotonicMs());
        return;
    }
    queuePacket(queueTime, data, size);
}

// ---- decoding the queue

void DvbReader::presentDuePes()
{
    if (pesQueue.empty())
        return;
    TimeStamp stc = 0;
    dvbReadStc(stc);
    if (timeDiff(nextDuePts, stc) > 0)
        return;
    QueuedPes entry = std::move(pesQueue.front());
    pesQueue.pop_front();
    subtitleDecoder.pageTimeOut = 0;
    subtitle_process_pes(subtitleDecoder, entry.data.data(), entry.size);
    setClearDeadline(dvbMonotonicMs());
    if (!pesQueue.empty())
        nextDuePts = pesQueue.front().pts;
}

void DvbReader::clearPesQueue()
{
    std::deque<QueuedPes>().swap(pesQueue);
}

// ---- show-time deadline

void DvbReader::setClearDeadline(std::int64_t nowMs)
{
    // Never 0 while armed, whatever the clock reads.
    auto after = [nowMs](int seconds) { return std::max<std::int64_t>(1, nowMs + std::int64_t(seconds) * 1000); };
    if (settings_.confDVBMaxShowTime != 0)
        clearDeadline = after(settings_.confDVBMaxShowTime);
    else if (subtitleDecoder.pageTimeOut != 0)
        clearDeadline = after(subtitleDecoder.pageTimeOut);
}
