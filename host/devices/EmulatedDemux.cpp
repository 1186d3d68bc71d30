#include "host/devices/EmulatedDemux.h"

#include "host/devices/DeviceSettings.h"
#include "host/devices/DeviceTrace.h"
#include "host/devices/Passthrough.h"
#include "platform/DemuxDevice.h"
#include "platform/NoCancel.h"
#include "platform/StandinDemux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>

namespace {

// The largest buffer the driver grants.
constexpr unsigned long kMaxBufferSize = 16ul << 20;
constexpr std::size_t kFeedChunk = 4096;
// A transport stream PID has 13 bits, so 0x1FFF is the largest.
constexpr int kLargestPid = 0x1FFF;

// The window is half open: with "2-3", tick 180000 is inside and 270000 is not. If the stream time
// cannot be had, the answer is false and bytes are kept.
bool inOverflowWindow(int fd)
{
    const DeviceSettings& settings = deviceSettings();
    if (!settings.overflowWindow)
        return false;
    std::int64_t now = 0;
    return standinStreamTime(fd, now) == 0 && now >= settings.overflowFrom && now < settings.overflowTo;
}

}  // namespace

// ---- the stand-in's reader behind the descriptor

bool EmulatedDemux::attach(const char* settingsPath)
{
    Passthrough passthrough;
    return standinAttach(fd_, settingsPath);
}

// The close hook calls this after unregistering the descriptor but before really closing it, so
// fd_ is still open here.
void EmulatedDemux::detach()
{
    Passthrough passthrough;
    standinDetach(fd_);
}

// ---- requests

int EmulatedDemux::ioctl(unsigned long request, unsigned long argument)
{
    NoCancel noCancel;
    // While this is in scope the hooks forward to the next definition, so a hooked call made on
    // fd_ from below does not come back into this object, where mutex_ is already held.
    Passthrough passthrough;
    std::lock_guard<std::mutex> lock(mutex_);
    switch (request) {
    case DMX_SET_BUFFER_SIZE:
        return setBufferSize(argument);
    case DMX_SET_PES_FILTER:
        return setPesFilter(reinterpret_cast<const void*>(argument));
    case DMX_STOP:
        deviceTrace("demux %d ioctl 0x%lx DMX_STOP", fd_, request);
        stop();
        return 0;
    case DMX_GET_STC:
        return getStc(reinterpret_cast<void*>(argument));
    default:
        deviceTrace("demux %d ioctl 0x%lx -> ENOTTY", fd_, request);
        errno = ENOTTY;
        return -1;
    }
}

int EmulatedDemux::setBufferSize(unsigned long size)
{
    deviceTrace("demux %d ioctl 0x%lx DMX_SET_BUFFER_SIZE %lu", fd_, DMX_SET_BUFFER_SIZE, size);
    // Zero is refused because the ring's size is the divisor of its index arithmetic.
    if (size == 0 || size > kMaxBufferSize) {
        errno = EINVAL;
        return -1;
    }
    // Unread bytes are dropped with the old ring, but a pending overflow stays to be reported.
    ring_.assign(size, 0);
    head_ = fill_ = 0;
    return 0;
}

int EmulatedDemux::setPesFilter(const void* argument)
{
    if (argument == nullptr) {
        errno = EFAULT;
        return -1;
    }
    dmx_pes_filter_params params{};
    std::memcpy(&params, argument, sizeof params);
    deviceTrace("demux %d ioctl 0x%lx DMX_SET_PES_FILTER pid=0x%x input=%d output=%d pes_type=%d flags=0x%x", fd_,
                DMX_SET_PES_FILTER, static_cast<unsigned>(params.pid), static_cast<int>(params.input),
                static_cast<int>(params.output), static_cast<int>(params.pes_type),
                static_cast<unsigned>(params.flags));
    // Checked before stop(), so a refused request leaves a running filter and its data untouched.
    if (params.pid > kLargestPid || params.input != DMX_IN_FRONTEND || params.output != DMX_OUT_TAP) {
        errno = EINVAL;
        return -1;
    }
    stop();
    if ((params.flags & DMX_IMMEDIATE_START) == 0)
        return 0;  // set, but not started
    // On failure started_ stays false after the stop() above, so feed() delivers nothing.
    if (standinSetPesFilter(fd_, params.pid) != 0)
        return -1;
    started_ = true;
    return 0;
}

int EmulatedDemux::getStc(void* argument)
{
    if (argument == nullptr) {
        errno = EFAULT;
        return -1;
    }
    dmx_stc request{};
    std::memcpy(&request, argument, sizeof request);
    deviceTrace("demux %d ioctl 0x%lx DMX_GET_STC num=%u base=%u", fd_, DMX_GET_STC, request.num, request.base);
    if (request.num != 0) {
        errno = EINVAL;
        return -1;
    }
    TimeStamp stc = 0;
    if (standinGetStc(fd_, stc) != 0)
        return -1;
    request.stc = stc;
    // The base is the divisor that gives 90 kHz ticks; 1 means the value is in them already.
    request.base = 1;
    std::memcpy(argument, &request, sizeof request);
    return 0;
}

void EmulatedDemux::stop()
{
    if (started_)
        standinStop(fd_);
    started_ = false;
    overflowed_ = false;
    flush();
}

// ---- the ring

void EmulatedDemux::flush()
{
    head_ = fill_ = 0;
}

void EmulatedDemux::feed()
{
    if (!started_)
        return;
    std::uint8_t chunk[kFeedChunk];
    for (;;) {
        const ssize_t n = standinRead(fd_, chunk, sizeof chunk);
        if (n <= 0)
            return;
        const std::size_t count = static_cast<std::size_t>(n);
        // A full ring takes nothing more until it is read; what does not fit
        // is lost, and the reader is told so once.
        const std::size_t room = overflowed_ || inOverflowWindow(fd_) ? 0 : ring_.size() - fill_;
        const std::size_t taken = std::min(count, room);
        for (std::size_t i = 0; i < taken; ++i)
            ring_[(head_ + fill_ + i) % ring_.size()] = chunk[i];
        fill_ += taken;
        if (taken < count) {
            if (!overflowed_)
                deviceTrace("demux %d overflow: %zu bytes lost", fd_, count - taken);
            overflowed_ = true;
        }
    }
}

ssize_t EmulatedDemux::read(void* buffer, std::size_t size)
{
    // A pending cancellation is acted on here, before the lock is taken.
    pthread_testcancel();
    for (;;) {
        {
            NoCancel noCancel;
            Passthrough passthrough;
            std::lock_guard<std::mutex> lock(mutex_);
            if (deviceSettings().demuxError) {
                deviceTrace("demux %d read %zu -> EIO", fd_, size);
                errno = EIO;
                return -1;
            }
            feed();
            if (overflowed_) {
                // As the driver does: the error once, and the ring emptied.
                overflowed_ = false;
                flush();
                deviceTrace("demux %d read %zu -> EOVERFLOW", fd_, size);
                errno = EOVERFLOW;
                return -1;
            }
            // A read of size 0 returns 0 at once instead of waiting.
            if (fill_ > 0 || size == 0) {
                const std::size_t n = std::min(size, fill_);
                auto* out = static_cast<std::uint8_t*>(buffer);
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = ring_[(head_ + i) % ring_.size()];
                head_ = (head_ + n) % ring_.size();
                fill_ -= n;
                deviceTrace("demux %d read %zu -> %zu", fd_, size, n);
                return static_cast<ssize_t>(n);
            }
            if (nonBlocking_) {
                deviceTrace("demux %d read %zu -> EAGAIN", fd_, size);
                errno = EAGAIN;
                return -1;
            }
        }
        // Outside the block above, so the lock is free while waiting and other threads can still
        // issue requests or poll.
        waitForData(100);
    }
}

short EmulatedDemux::events()
{
    NoCancel noCancel;
    Passthrough passthrough;
    std::lock_guard<std::mutex> lock(mutex_);
    if (deviceSettings().demuxError)
        return POLLIN | POLLRDNORM | POLLPRI | POLLERR;
    feed();
    // The flag is only looked at: polls keep reporting the error until a read, or a stop, clears
    // it.
    if (overflowed_)
        return POLLIN | POLLRDNORM | POLLPRI | POLLERR;
    return fill_ > 0 ? POLLIN | POLLRDNORM : 0;
}

// Does not tell whether data came; callers check again after it returns.
void EmulatedDemux::waitForData(int timeoutMs)
{
    Passthrough passthrough;
    standinWait(fd_, timeoutMs);
}
