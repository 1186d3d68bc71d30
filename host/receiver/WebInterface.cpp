/*
 * Runs a small HTTP listener on the loopback address that reports each request's target and
 * replies with the same fixed text. start() opens the socket and a thread, where serve() accepts
 * connections and answer() handles them one at a time. The reporter therefore runs on that thread,
 * not on the caller's. stop() wakes the thread through a pipe, which both waiting loops poll.
 */
#include "host/receiver/WebInterface.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxHead = 8192;   // longer request heads are cut
constexpr int kReadTimeoutMs = 2000;     // per connection, then it is dropped

// Content-Length must match the body: "ok" and the newline are 3 bytes.
const char kResponse[] =
    "HTTP/1.0 200 OK\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 3\r\n"
    "Connection: close\r\n"
    "\r\n"
    "ok\n";

}  // namespace

// ---- life

WebInterface::~WebInterface()
{
    stop();
}

bool WebInterface::start(std::string& error)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        error = std::string("web interface: socket: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // a free port
    socklen_t length = sizeof address;
    int pipeFds[2];
    // getsockname() reads back the port that the system chose for port 0. pipe2() comes last, so
    // on failure only the socket has to be closed.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 8) != 0
        || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        // The message is built before close(), which could change errno.
        error = std::string("web interface: ") + std::strerror(errno);
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the descriptors set above.
    thread_ = std::thread([this] { serve(); });
    return true;
}

// Can be called repeatedly: a joined thread is no longer joinable and closed descriptors are -1.
// It must not be called from the reporter, as the thread would then join itself.
void WebInterface::stop()
{
    if (thread_.joinable()) {
        const char byte = 'x';
        (void)!::write(wakeWrite_, &byte, 1);
        // Joining comes before closing, so the thread never polls a closed descriptor.
        thread_.join();
    }
    for (int* fd : {&listener_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// ---- serving

void WebInterface::serve()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake byte is never read, so the pipe stays readable: a stop noticed in answer() is
        // seen again here and ends the loop.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                answer(connection);
                ::close(connection);
            }
        }
    }
}

void WebInterface::answer(int connection)
{
    std::string head;
    char buffer[1024];
    while (head.size() < kMaxHead && head.find("\r\n\r\n") == std::string::npos
           && head.find("\n\n") == std::string::npos) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // The timeout applies to each wait for data. After a timeout, a stop or a closed
        // connection, whatever has arrived is still parsed and answered.
        if (::poll(fds, 2, kReadTimeoutMs) <= 0 || fds[1].revents != 0)
            break;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string target = requestTarget(head);
    if (!target.empty())
        reporter_(target);
    (void)!::send(connection, kResponse, sizeof kResponse - 1, MSG_NOSIGNAL);
}

// Takes the text between the first two spaces of the first line: "GET /a?b=1 HTTP/1.0" gives
// "/a?b=1". Without a second space the rest of the line counts; without any space the result is
// empty and nothing is reported.
std::string WebInterface::requestTarget(const std::string& head)
{
    const std::size_t lineEnd = head.find_first_of("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    if (first == std::string::npos)
        return "";
    const std::size_t second = line.find(' ', first + 1);
    const std::string raw = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    std::string clean;
    for (unsigned char c : raw) {
        // Only printable ASCII passes unchanged; a tab becomes %09 and byte C3 becomes %C3. The
        // four-character buffer holds the percent sign, two digits and the terminator.
        if (c > 0x20 && c < 0x7F) {
            clean += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            clean += escaped;
        }
    }
    return clean;
}
