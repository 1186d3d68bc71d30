/*
 * Listens on a free loopback port and serves connections one at a time on a single thread, storing
 * the text of each request before the mode decides the reply. Test threads read the stored
 * requests under a mutex and are woken by a condition variable. A pipe ends the thread: its byte
 * is never read, so it stays readable for every later poll, in the accept loop and in a held
 * connection alike.
 */
#include "support/HttpRecorder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

HttpRecorder::HttpRecorder(Mode mode) : mode_(mode)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("socket failed");
    const int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // a free port
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("bind or listen failed");
    // Port 0 let the kernel choose, so the real number has to be read back from the bound socket.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Started last, since the thread uses both the socket and the pipe. In Silent mode the kernel
    // still completes connections into the backlog.
    if (mode_ != Mode::Silent)
        thread_ = std::thread([this] { serve(); });
}

HttpRecorder::~HttpRecorder()
{
    (void)!::write(stopPipe_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    ::close(listenFd_);
}

void HttpRecorder::serve()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                handle(fd);
                ::close(fd);
            }
        }
    }
}

void HttpRecorder::handle(int fd)
{
    std::string request;
    char buffer[1024];
    // The size is tested before each read, so a request without a blank line can reach 16383 +
    // 1024 = 17407 bytes. A timeout, close or error also ends the reading, and what came so far is
    // recorded, even if empty.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    // Notified before any reply, so a client that has its answer finds its request already
    // recorded.
    arrived_.notify_all();

    if (mode_ == Mode::Answer) {
        const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok\n";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        return;
    }
    if (mode_ == Mode::Hold) {
        // Nothing until the client closes (or the recorder is destroyed).
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0)
                return;
            if (fds[0].revents != 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
    }
    // Endless: data until the client goes or the recorder is destroyed.
    const std::string chunk(256, 'x');
    for (;;) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 || fds[1].revents != 0)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP))
            return;
        if ((fds[0].revents & POLLOUT) && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0)
            return;
    }
}

bool HttpRecorder::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts all requests since construction, so ones that came before the call satisfy it at
    // once.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::vector<std::string> HttpRecorder::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string headerValue(const std::string& request, const std::string& name)
{
    // The leading line break ties the name to the start of a line. In "GET / HTTP/1.0\r\nHost:
    // a\r\n", Host is found at 14, the value starts at 22 and ends at 23. Case and the single
    // space must match exactly.
    const std::string key = "\r\n" + name + ": ";
    const std::size_t at = request.find(key);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + key.size();
    return request.substr(start, request.find("\r\n", start) - start);
}
