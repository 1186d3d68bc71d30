#pragma once
// A small HTTP server on 127.0.0.1 that stands in for the host's web
// interface: it records every request it receives. It can also stand for a
// web interface that never accepts, one that accepts and never answers, or
// one that never stops answering.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpRecorder {
public:
    enum class Mode {
        Answer,   // reads the request, answers 200 and closes
        Silent,   // listens but never accepts: connections wait in the backlog
        Hold,     // reads the request, then holds the connection unanswered until the client goes
        Endless,  // reads the request, then sends without end
    };

    explicit HttpRecorder(Mode mode = Mode::Answer);
    ~HttpRecorder();
    HttpRecorder(const HttpRecorder&) = delete;
    HttpRecorder& operator=(const HttpRecorder&) = delete;

    int port() const { return port_; }
    // Waits until count requests have arrived (true) or the time runs out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    std::vector<std::string> requests() const;

private:
    void serve();
    void handle(int fd);

    Mode mode_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A header value of a recorded request ("" when there is none).
std::string headerValue(const std::string& request, const std::string& name);
