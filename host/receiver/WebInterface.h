#pragma once
// The host's web interface as the daemon meets it: an HTTP server on a free
// port of 127.0.0.1 that answers every GET with 200 and reports each
// request's path and query, one line each. It checks nothing else (the
// credentials the daemon sends are neither checked nor reported).

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class WebInterface {
public:
    using Reporter = std::function<void(const std::string& pathAndQuery)>;

    explicit WebInterface(Reporter reporter) : reporter_(std::move(reporter)) {}
    ~WebInterface();
    WebInterface(const WebInterface&) = delete;
    WebInterface& operator=(const WebInterface&) = delete;

    // Binds a free loopback port and starts serving; false with error when
    // no socket could be set up.
    bool start(std::string& error);
    // Ends the server thread; idempotent.
    void stop();
    int port() const { return port_; }

    // The request target of an HTTP request head ("GET /a?b HTTP/1.0"), with
    // bytes outside printable ASCII written as %XX so that a report is one
    // clean line; empty when the head has no request line.
    static std::string requestTarget(const std::string& head);

private:
    void serve();
    void answer(int connection);

    Reporter reporter_;
    int listener_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int port_ = 0;
    std::thread thread_;
};
