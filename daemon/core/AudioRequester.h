#pragma once
// The thread that makes the audio requests to the host's web interface, so
// that the main loop never waits for it. One request is under way at a
// time, and the newest wins: a request handed over while another waits
// replaces it, and one under way is cut short by a newer one (its answer is
// never used, and the newer one says what the viewer wants now).

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// One request: the port of 127.0.0.1 and the whole request text (it holds
// the credentials: it is never logged).
struct AudioRequest {
    int port = 0;
    std::string text;
};

class AudioRequester {
public:
    // Makes one exchange; it gives up once cancelFd becomes readable (a newer
    // request, or the stop). By default sendLocalHttpRequest with the time
    // limit kAudioRequestTimeoutMs.
    using Exchange = std::function<void(const AudioRequest& request, int cancelFd)>;

    AudioRequester();
    explicit AudioRequester(Exchange exchange);
    ~AudioRequester();  // stop()
    AudioRequester(const AudioRequester&) = delete;
    AudioRequester& operator=(const AudioRequester&) = delete;

    // Hands the request to the thread (started at the first request after a
    // stop) and returns at once.
    void submit(AudioRequest request);
    // Cuts short the request under way, drops one that waits and joins the
    // thread: at the daemon's end and at every reload, after which the
    // settings the requests were made with may have changed.
    void stop();
    // Whether the thread runs (for tests).
    bool threadRunning() const;

private:
    void serve();
    bool startThread();

    Exchange exchange_;
    // The thread's wake-up for a request under way: readable while a newer
    // request or the stop waits. Made once; -1 when it could not be.
    int cancelPipe_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<AudioRequest> pending_;
    bool stopping_ = false;
    std::thread thread_;
};
