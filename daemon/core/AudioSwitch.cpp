// The audio switch through the host's web interface: one HTTP/1.0 GET to
// the loopback address, made over a socket of the daemon's own (no shell),
// within a time limit of its own, on a thread of its own.

#include "core/AudioSwitch.h"

#include "common/Log.h"
#include "core/ExternalFiles.h"
#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "platform/RootPath.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A socket closed whichever way the exchange ends.
class SocketHandle {
public:
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle()
    {
        // A failed socket() leaves -1 here, which must not be closed.
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time, perhaps after the number had been
    // reused.
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Waits until fd is ready for events (true), or the deadline has passed or
// cancelFd has become readable (false); a signal does not end the wait early
// (the deadline still bounds it).
bool waitReady(int fd, short events, Clock::time_point deadline, int cancelFd)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int n = ::poll(p, cancelFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (n > 0)
            return p[1].revents == 0;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace

// ---- the look-up in Vrix.audio

int switchAudio(SubtitleApp& app, int serviceId, const char* language)
{
    if (settings.confUseExternalAudio == 0) {
        logPrintf("Vrixd: Vrix.audio is disabled. External search aborted.\n");
        return -2;
    }
    std::FILE* file = openRegularFile(rootPath(kAudioPath));
    if (file == nullptr) {
        logPrintf("Vrixd: WARNING...no external file.");
        return -1;
    }
    logPrintf("Vrixd::Scan through Vrix.audio Language: %s\n", language);

    OverrideLine match;
    const int result = scanOverrideFile(file, serviceId, language, match);
    std::fclose(file);
    if (result == 0) {
        logPrintf("Vrixd::Nothing found in Vrix.audio\n");
        return 0;
    }
    if (result == 1)
        logPrintf("Vrixd: SID only MATCH: %x, APID: %x, channel %d\n", match.serviceId, match.first, match.second);
    else
        logPrintf("Vrixd: LANG+SID MATCH: %x, APID: %x, channel %d, lang:%s\n", match.serviceId, match.first,
                  match.second, match.language);

    // Made on the application's request thread: the main loop goes on at
    // once. The answer is not looked at: success or failure of the request
    // does not change the result.
    app.audio.submit(AudioRequest{settings.confWebPort,
                                  audioRequest(match.first, match.second, settings.confWebPort,
                                               settings.confWebLogin, settings.confWebPassword)});
    return 1;
}

// ---- the request

std::string base64Encode(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. The 24
        // bits are then cut into four indexes of 6 bits: "Man" is 0x4D616E, which gives 19, 22, 5,
        // 46 and so "TWFu".
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One or two bytes are left over; the missing ones count as zero bits and '=' fills the group
    // to four characters. "M" alone is 0x4D0000, indexes 19 and 16, hence "TQ==".
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string audioRequest(int apid, int channel, int port, const char* login, const char* password)
{
    // The longest result, with 8 hexadecimal digits and an 11-character decimal number, has 57
    // characters and fits.
    char target[96];
    std::snprintf(target, sizeof target, "/cgi-bin/setAudio?language=0x%04x&channel=%d", apid, channel);
    // RFC 7617 section 2: base64 of user-id ":" password.
    const std::string credentials = base64Encode(std::string(login) + ":" + password);
    return std::string("GET ") + target + " HTTP/1.0\r\n" + "Host: 127.0.0.1:" + std::to_string(port) + "\r\n" +
           "Authorization: Basic " + credentials + "\r\n" + "\r\n";
}

bool sendLocalHttpRequest(int port, const std::string& request, int timeoutMs, int cancelFd)
{
    if (port <= 0 || port > 65535)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    SocketHandle sock(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR)
            return false;
        if (!waitReady(sock.get(), POLLOUT, deadline, cancelFd))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(sock.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }

    // MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE here.
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(sock.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (!waitReady(sock.get(), POLLOUT, deadline, cancelFd))
                return false;
        } else {
            return false;
        }
    }

    // HTTP/1.0: the server closes the connection after its answer.
    // Each wait also looks at the cancellation, however fast the answer
    // comes.
    char discard[512];
    while (waitReady(sock.get(), POLLIN, deadline, cancelFd)) {
        const ssize_t n = ::recv(sock.get(), discard, sizeof discard, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
    }
    return true;
}
