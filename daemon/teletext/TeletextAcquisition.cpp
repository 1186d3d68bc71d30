#include "teletext/TeletextAcquisition.h"

#include "common/Log.h"
#include "platform/DemuxDevice.h"
#include "teletext/PageDecoder.h"
#include "teletext/PageRing.h"

#include <cstdint>

int txtPid = 0;
int txtWantedPage = -1;
int txtFd = -1;
pthread_t txtThread{};
bool txtThreadRunning = false;

namespace {

// Cancellation takes effect only where the reader waits: at the top of its
// loop and in its wait for data, never while it decodes or draws. (Its
// reads never block: the descriptor is non-blocking.)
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
    demuxClose(txtFd);
    txtFd = -1;
}

}  // namespace

// ---- filter

int startTeletextFilter(int pid, int page)
{
    for (int& p : magazinePages)
        p = -1;
    txtWantedPage = page;
    txtPid = pid;

    txtFd = demuxOpen(kDemuxPath);
    if (txtFd < 0) {
        txtFd = -1;
        logPrintf("Vrixd: <open DMX>");
        return 0;
    }
    if (demuxSetBufferSize(txtFd, kTeletextBufferSize) < 0) {
        logPrintf("Vrixd: <DMX_SET_BUFFERSIZE>");
        closeFilter();
        return 0;
    }
    if (demuxSetPesFilter(txtFd, pid) < 0) {
        logPrintf("Vrixd: <DMX_SET_PES_FILTER>");
        closeFilter();
        return 0;
    }
    if (pthread_create(&txtThread, nullptr, teletextReader, nullptr) != 0) {
        logPrintf("Vrixd: <pthread_create>");
        closeFilter();
        return 0;
    }
    txtThreadRunning = true;
    logPrintf("Vrixd: PES filter started %x\n", txtPid);
    return 1;
}

int stopTeletextFilter()
{
    if (txtThreadRunning) {
        if (pthread_cancel(txtThread) != 0) {
            logPrintf("Vrixd: <pthread_cancel>");
            return 0;
        }
        if (pthread_join(txtThread, nullptr) != 0) {
            logPrintf("Vrixd: <pthread_join>");
            return 0;
        }
        logPrintf("Vrixd: stopped PES filter %x\n", txtPid);
    }
    if (txtFd != -1) {
        demuxStop(txtFd);
        demuxClose(txtFd);
    }
    txtFd = -1;
    txtThreadRunning = false;
    return 1;
}

// ---- reader

void handleTeletextChunk(const std::uint8_t* chunk, TimeStamp& pts)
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
            handleDataUnit(unit, kDataUnitSize, pts);
    }
}

void* teletextReader(void*)
{
    holdCancel();
    logPrintf("Vrixd: running Vrixd PES thread...(%03x) page %03x\n", txtPid, txtWantedPage);
    resetPageDecoder();
    logPrintf("Vrixd: Wanted magazine: %d\n", (txtWantedPage >> 8) & 0xF);
    TimeStamp pts = 0;
    std::uint8_t chunk[kTeletextChunk];

    for (;;) {
        allowCancel();
        pthread_testcancel();
        holdCancel();

        presentPages();

        // Every whole chunk that is there (a short read is dropped), at most
        // what the demultiplexer's buffer holds; then the pages that became
        // due with them.
        int chunks = 0;
        while (chunks < kTeletextChunksPerWake) {
            const ssize_t n = demuxRead(txtFd, chunk, sizeof chunk);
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
        allowCancel();
        demuxWait(txtFd, waitMs);
        holdCancel();
    }
    return nullptr;
}
