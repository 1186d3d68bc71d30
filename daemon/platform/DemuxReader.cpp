/*
 * Runs one reader thread over a demultiplexer descriptor. start() opens and filters the descriptor
 * and then creates the thread, whose body is expected to call read(), wait() and sleep() in turn.
 * read() leaves its verdict in failing_, and wait() uses it to choose between polling and a short
 * pause. Cancellation is held off except inside the waits, so stop() takes effect at the next of
 * them; it closes the descriptor only once the thread is joined.
 */
#include "platform/DemuxReader.h"

#include "common/Log.h"
#include "platform/DemuxDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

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

namespace {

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
        // The stack grows downwards, so the dead frames lie below top. With the frame 3 MiB above
        // the base only the nearest 1 MiB is released; with 600 KiB, all of it down to the base.
        const std::uintptr_t from = top - low > kDeepest ? top - kDeepest : low;
        if (top > from)
            __asan_unpoison_memory_region(reinterpret_cast<void*>(from), top - from);
    }
    pthread_attr_destroy(&attr);
#else
    (void)frame;
#endif
}

}  // namespace

// ---- cancellation

void CancelWindow::open()
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
}

void CancelWindow::close()
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

void CancelWindow::test()
{
    open();
    // A request that came in while cancellation was disabled is still pending and acts here; the
    // call then does not return.
    pthread_testcancel();
    close();
}

// ---- filter and thread

void DemuxReader::closeFilter()
{
    demuxClose(fd_);
    fd_ = -1;
}

bool DemuxReader::start(int pid, unsigned long bufferSize, Body body, void* context)
{
    fd_ = demuxOpen(kDemuxPath);
    if (fd_ < 0) {
        fd_ = -1;
        logPrintf("Vrixd: <%sopen DMX>", prefix_);
        return false;
    }
    if (bufferSize != 0 && demuxSetBufferSize(fd_, bufferSize) < 0) {
        logPrintf("Vrixd: <%sDMX_SET_BUFFERSIZE>", prefix_);
        closeFilter();
        return false;
    }
    if (demuxSetPesFilter(fd_, pid) < 0) {
        logPrintf("Vrixd: <%sDMX_SET_PES_FILTER>", prefix_);
        closeFilter();
        return false;
    }
    // Set before pthread_create, because threadMain reads both as soon as it runs.
    body_ = body;
    context_ = context;
    failing_ = errorLogged_ = overflowLogged_ = false;
    if (pthread_create(&thread_, nullptr, threadMain, this) != 0) {
        logPrintf("Vrixd: <%spthread_create>", prefix_);
        closeFilter();
        return false;
    }
    threadRunning_ = true;
    return true;
}

DemuxReader::Stop DemuxReader::stop()
{
    Stop result = Stop::Idle;
    if (threadRunning_) {
        if (pthread_cancel(thread_) != 0) {
            logPrintf("Vrixd: <%spthread_cancel>", prefix_);
            return Stop::Failed;
        }
        // The join must come before the close: until the thread has ended it may still be using
        // fd_.
        if (pthread_join(thread_, nullptr) != 0) {
            logPrintf("Vrixd: <%spthread_join>", prefix_);
            return Stop::Failed;
        }
        result = Stop::Stopped;
    }
    if (fd_ != -1) {
        demuxStop(fd_);
        demuxClose(fd_);
    }
    fd_ = -1;
    threadRunning_ = false;
    return result;
}

// ---- reading

ssize_t DemuxReader::read(void* buffer, std::size_t size)
{
    const ssize_t n = demuxRead(fd_, buffer, size);
    if (n >= 0) {
        failing_ = false;
        return n;
    }
    // Saved first because logging may change errno; it is put back before returning, so the caller
    // sees the read's own error.
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
        return n;
    // Overflows and other errors have separate flags, so one logged overflow does not silence a
    // later device error.
    bool& logged = error == EOVERFLOW ? overflowLogged_ : errorLogged_;
    if (!logged)
        logPrintf("Vrixd: <%sread DMX> %s\n", prefix_, std::strerror(error));
    logged = true;
    // After an overflow the driver has emptied its buffer: the next read
    // may well deliver.
    failing_ = error != EOVERFLOW;
    errno = error;
    return n;
}

void DemuxReader::wait(int timeoutMs)
{
    CancelWindow::open();
    // After a failed read the poll is skipped, since it could report the descriptor ready at once
    // and make the loop spin.
    if (failing_ || demuxWait(fd_, timeoutMs) < 0) {
        // The caller's limit still holds: a timeout of 4 pauses 4 ms, one of 200 pauses 10 ms.
        const long pauseMs = std::min(timeoutMs, kFailedReadPauseMs);
        timespec pause{0, pauseMs * 1000000L};
        nanosleep(&pause, nullptr);  // a cancellation point
    }
    CancelWindow::close();
}

void DemuxReader::sleep(int timeoutMs)
{
    CancelWindow::open();
    demuxSleep(timeoutMs);
    CancelWindow::close();
}

void* DemuxReader::threadMain(void* self)
{
    // Threads start with cancellation enabled, so it is disabled before the body can reach a
    // cancellation point.
    CancelWindow::close();
    const DemuxReader& reader = *static_cast<DemuxReader*>(self);
    try {
        reader.body_(reader.context_);
    } catch (...) {
        // The cancellation (abi::__forced_unwind, rethrown): the thread ends.
        releaseUnwoundStack(__builtin_frame_address(0));
        // Must be rethrown: glibc aborts the process when a handler swallows the forced unwind.
        throw;
    }
    return nullptr;
}
