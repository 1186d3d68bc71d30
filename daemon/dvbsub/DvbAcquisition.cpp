// DVB subtitle acquisition: the PES filter, the reader thread, the
// reassembly of whole PES packets and the start and stop of the service step.

#include "dvbsub/DvbAcquisition.h"

#include "common/Log.h"
#include "core/SubtitleApp.h"
#include "dvbsub/PesQueue.h"
#include "dvbsub/SubtitleDecoder.h"
#include "platform/DemuxDevice.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define VRIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VRIX_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VRIX_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

int dvbPid = 0;
int dvbCompositionPage = -1;
int dvbAncillaryPage = -1;
int dvbFd = -1;
pthread_t dvbThread{};
bool dvbThreadRunning = false;

std::array<std::uint8_t, kPesBufferSize> pesBuffer{};
int pesHave = 0;
int pesNeed = 0;

namespace {

// Cancellation takes effect only where the reader waits: at the top of its
// loop, in its read and in its wait, never while it decodes or draws.
void allowCancel()
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

void holdCancel()
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

void closeFilter()
{
    demuxClose(dvbFd);
    dvbFd = -1;
}

void completePacket()
{
    // A packet longer than the buffer was counted through, not stored.
    if (pesNeed <= kPesBufferSize)
        handleDvbPes(pesBuffer.data(), pesNeed);
    pesHave = 0;
}

// Cancellation unwinds the reader's frames without running their epilogues.
// Under AddressSanitizer the redzones of those frames would stay poisoned on
// the thread's stack, where the thread's own exit then trips over them; the
// dead part of the stack below the reader's frame is released here.
void releaseUnwoundStack(const void* frame)
{
#ifdef VRIX_ADDRESS_SANITIZER
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    void* base = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attr, &base, &size) == 0) {
        const auto low = reinterpret_cast<std::uintptr_t>(base);
        const auto top = reinterpret_cast<std::uintptr_t>(frame);
        constexpr std::uintptr_t kDeepest = 1 << 20;
        const std::uintptr_t from = top - low > kDeepest ? top - kDeepest : low;
        if (top > from)
            __asan_unpoison_memory_region(reinterpret_cast<void*>(from), top - from);
    }
    pthread_attr_destroy(&attr);
#else
    (void)frame;
#endif
}

// Milliseconds until a time of the 90 kHz clock, rounded up; 0 when due.
int millisecondsUntil(TimeStamp when, TimeStamp now)
{
    const std::int64_t ticks = timeDiff(when, now);
    if (ticks <= 0)
        return 0;
    const std::int64_t ms = (ticks + 89) / 90;
    return ms > kDvbWaitMs ? kDvbWaitMs : static_cast<int>(ms);
}

}  // namespace

// ---- filter

int startDvbFilter(int pid)
{
    dvbPid = pid;
    dvbFd = demuxOpen(kDemuxPath);
    if (dvbFd < 0) {
        dvbFd = -1;
        logPrintf("Vrixd: <DVB open DMX>");
        return 0;
    }
    if (demuxSetPesFilter(dvbFd, pid) < 0) {
        logPrintf("Vrixd: <DVB DMX_SET_PES_FILTER>");
        closeFilter();
        return 0;
    }
    if (pthread_create(&dvbThread, nullptr, dvbReader, nullptr) != 0) {
        logPrintf("Vrixd: <DVB pthread_create>");
        closeFilter();
        return 0;
    }
    dvbThreadRunning = true;
    logPrintf("Vrixd: DVB PES filter started %x\n", dvbPid);
    return 1;
}

int stopDvbFilter()
{
    if (dvbThreadRunning) {
        if (pthread_cancel(dvbThread) != 0) {
            logPrintf("Vrixd: <DVB pthread_cancel>");
            return 0;
        }
        if (pthread_join(dvbThread, nullptr) != 0) {
            logPrintf("Vrixd: <DVB pthread_join>");
            return 0;
        }
        logPrintf("Vrixd: stopped DVB PES filter\n");
    }
    subtitle_set_enabled(subtitleDecoder, 0);
    logPrintf("Vrixd: Clean up DVB queue.\n");
    clearPesQueue();
    if (dvbFd != -1) {
        demuxStop(dvbFd);
        demuxClose(dvbFd);
    }
    dvbFd = -1;
    dvbThreadRunning = false;
    return 1;
}

// ---- reassembly

void reassembleDvbBytes(const std::uint8_t* bytes, int count)
{
    int i = 0;
    while (i < count) {
        if (pesHave > 5) {
            const int take = std::min(pesNeed - pesHave, count - i);
            const int room = std::max(0, std::min(take, kPesBufferSize - pesHave));
            if (pesNeed <= kPesBufferSize && room > 0)
                std::memcpy(pesBuffer.data() + pesHave, bytes + i, static_cast<std::size_t>(room));
            pesHave += take;
            i += take;
            if (pesHave >= pesNeed)
                completePacket();
            continue;
        }
        const std::uint8_t b = bytes[i++];
        if (pesHave == 0) {
            // packet_start_code_prefix and stream_id of private_stream_1,
            // looked for within this read.
            const int at = i - 1;
            if (b == 0x00 && at + 3 < count && bytes[at + 1] == 0x00 && bytes[at + 2] == 0x01 &&
                bytes[at + 3] == 0xBD) {
                pesBuffer[0] = b;
                pesHave = 1;
            }
            continue;
        }
        pesBuffer[static_cast<std::size_t>(pesHave)] = b;
        ++pesHave;
        if (pesHave == 6) {
            pesNeed = pesBuffer[4] * 256 + pesBuffer[5] + 6;
            if (pesHave >= pesNeed)
                completePacket();  // PES_packet_length 0
        }
    }
}

// ---- reader

void resetDvbReader()
{
    subtitleDecoder.screen = dvbScreen;
    subtitleDecoder.left = subtitleDecoder.top = subtitleDecoder.right = subtitleDecoder.bottom = 0;
    subtitleDecoder.display = 0;
    subtitleDecoder.displayChanged = 0;
    subtitleDecoder.compositionPageId = dvbCompositionPage;
    subtitleDecoder.ancillaryPageId = dvbAncillaryPage;
    logPrintf("Vrixd: DVB Thread...\n");
    subtitle_free_pages(subtitleDecoder);
    subtitle_set_enabled(subtitleDecoder, 1);
    pesNeed = 0;
    clearDeadline = 0;
    pesHave = 0;
}

void dvbReaderPass()
{
    subtitle_clear_held_back(subtitleDecoder, dvbScreen);
    presentDuePes();
    TimeStamp stc = 0;
    if (clearDeadline != 0) {
        dvbReadStc(stc);
        if (timeDiff(stc, clearDeadline) > 0) {
            clearDeadline = 0;
            subtitle_clear_display(subtitleDecoder);
        }
    }

    std::array<std::uint8_t, kDvbReadSize> bytes;
    allowCancel();
    const ssize_t n = demuxRead(dvbFd, bytes.data(), bytes.size());
    holdCancel();
    if (n > 0) {
        reassembleDvbBytes(bytes.data(), static_cast<int>(n));
        return;
    }

    // Nothing to read: wait for data, for the head of the queue to fall due
    // or for the deadline, whichever comes first.
    int waitMs = kDvbWaitMs;
    if (!pesQueue.empty() || clearDeadline != 0) {
        dvbReadStc(stc);
        if (!pesQueue.empty())
            waitMs = std::min(waitMs, millisecondsUntil(nextDuePts, stc));
        if (clearDeadline != 0)
            waitMs = std::min(waitMs, millisecondsUntil(clearDeadline + 1, stc));
    }
    if (waitMs <= 0)
        return;
    allowCancel();
    demuxWait(dvbFd, waitMs);
    holdCancel();
}

void* dvbReader(void*)
{
    holdCancel();
    resetDvbReader();
    try {
        for (;;) {
            allowCancel();
            pthread_testcancel();
            holdCancel();
            dvbReaderPass();
        }
    } catch (...) {
        // The cancellation (abi::__forced_unwind, rethrown): the thread ends.
        releaseUnwoundStack(__builtin_frame_address(0));
        throw;
    }
    return nullptr;
}

// ---- start and stop of the service step

void SubtitleApp::startDvb(int pid)
{
    logPrintf("Vrixd: Start DVB filters (PID:%03x)\n", pid);
    dvbCompositionPage = dvbCompositionPageId;
    dvbAncillaryPage = dvbAncillaryPageId;
    startDvbFilter(pid);
    dvbRunning = true;
}

void SubtitleApp::stopDvb()
{
    if (!dvbRunning)
        return;
    stopDvbFilter();
    dvbRunning = false;
}
