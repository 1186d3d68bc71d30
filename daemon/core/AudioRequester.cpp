// The audio request thread: a slot for the newest request, a condition
// variable that wakes the thread for it, and a pipe that cuts short the
// exchange under way when a newer request or the stop comes.

#include "core/AudioRequester.h"

#include "common/Log.h"
#include "core/AudioSwitch.h"

#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

void drain(int fd)
{
    char bytes[64];
    while (fd >= 0 && ::read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

AudioRequester::AudioRequester()
    : AudioRequester([](const AudioRequest& request, int cancelFd) {
          sendLocalHttpRequest(request.port, request.text, kAudioRequestTimeoutMs, cancelFd);
      })
{
}

AudioRequester::AudioRequester(Exchange exchange) : exchange_(std::move(exchange))
{
    if (::pipe2(cancelPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        cancelPipe_[0] = -1;
        cancelPipe_[1] = -1;
    }
}

AudioRequester::~AudioRequester()
{
    stop();
    for (const int fd : cancelPipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void AudioRequester::submit(AudioRequest request)
{
    if (!thread_.joinable() && !startThread())
        return;  // a failed request is not reported further
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(request);
        if (cancelPipe_[1] >= 0)
            (void)!::write(cancelPipe_[1], "n", 1);
    }
    wake_.notify_one();
}

void AudioRequester::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        pending_.reset();
        if (cancelPipe_[1] >= 0)
            (void)!::write(cancelPipe_[1], "s", 1);
    }
    wake_.notify_one();
    thread_.join();
    drain(cancelPipe_[0]);
    stopping_ = false;
}

bool AudioRequester::threadRunning() const
{
    return thread_.joinable();
}

bool AudioRequester::startThread()
{
    // The thread takes no signal: the ones that end or reload the daemon
    // must cut the main loop's sleep short.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started)
        logPrintf("Vrixd: <audio pthread_create>");
    return started;
}

void AudioRequester::serve()
{
    for (;;) {
        AudioRequest request;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            if (stopping_)
                return;
            request = std::move(*pending_);
            pending_.reset();
            // What woke the pipe is taken now; a byte written after this
            // is a newer request that cuts this one short.
            drain(cancelPipe_[0]);
        }
        exchange_(request, cancelPipe_[0]);
    }
}
