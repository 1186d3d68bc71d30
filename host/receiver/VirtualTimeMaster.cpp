/*
 * Steps the daemon's clock from the receiver's side over a socket pair. After the daemon has
 * started, the caller repeats one cycle: awaitReport() blocks until the shim says that every
 * thread waits, the caller does what is due at now(), and grant() lets time run on. The two calls
 * share now_, reported_ and next_: a report sets all three, and a grant moves now_ ahead to where
 * the daemon will work next. A failed wait leaves its reason in error_.
 */
#include "host/receiver/VirtualTimeMaster.h"

#include "host/speed/VirtualTime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A whole message (false: the other end has gone).
bool readMessage(int fd, char& type, std::int64_t& a, std::int64_t& b)
{
    unsigned char message[VRIX_VT_MESSAGE_SIZE];
    std::size_t done = 0;
    while (done < sizeof message) {
        const ssize_t n = ::recv(fd, message + done, sizeof message - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    vrixVtDecode(message, &type, &a, &b);
    return true;
}

// In an error message the first number is the thread and the second the code; only the
// still-running case names the thread.
std::string errorText(std::int64_t tid, std::int64_t code)
{
    const std::string thread = "thread " + std::to_string(tid);
    switch (code) {
    case VRIX_VT_ERROR_RUNNING:
        return "virtual time: the daemon's " + thread
               + " kept running while the clock shim counted every thread as waiting; the run is stopped"
                 " rather than show a screen the box would not";
    case VRIX_VT_ERROR_THREADS:
        return "virtual time: the daemon started more threads than the clock shim can count";
    case VRIX_VT_ERROR_SIGNAL_LOST:
        return "virtual time: the daemon did not take a signal sent to it";
    default:
        return "virtual time: the clock shim reported error " + std::to_string(code);
    }
}

}  // namespace

// If the pair cannot be made, both descriptors stay -1 and ready() is false. Close-on-exec keeps
// the ends from leaking into other programs that are started.
VirtualTimeMaster::VirtualTimeMaster()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
        masterFd_ = fds[0];
        daemonFd_ = fds[1];
    }
}

VirtualTimeMaster::~VirtualTimeMaster()
{
    daemonStarted();
    if (masterFd_ >= 0)
        ::close(masterFd_);
}

// Must be called once the daemon has its own copy. While this process also holds the daemon's end,
// the socket never reports a hang-up, and awaitReport() could not return Ended. A second call does
// nothing.
void VirtualTimeMaster::daemonStarted()
{
    if (daemonFd_ >= 0)
        ::close(daemonFd_);
    daemonFd_ = -1;
}

// Ask before daemonStarted(): after it the number is -1.
std::pair<std::string, std::string> VirtualTimeMaster::environment() const
{
    return {VRIX_VIRTUAL_FD_ENV, std::to_string(daemonFd_)};
}

VirtualTimeMaster::Report VirtualTimeMaster::awaitReport(int pumpFd, const std::function<void()>& pump,
                                                         std::chrono::milliseconds realLimit)
{
    const auto end = std::chrono::steady_clock::now() + realLimit;
    for (;;) {
        pollfd fds[2] = {{masterFd_, POLLIN, 0}, {pumpFd, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            error_ = "virtual time: the daemon has run for " + std::to_string(realLimit.count() / 1000)
                     + " s of real time without waiting";
            return Report::Failed;
        }
        // Sleeps a second at most, then the loop checks the limit again. Without a log descriptor
        // only the first entry is polled.
        const int n = ::poll(fds, pumpFd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (n < 0 && errno != EINTR) {
            error_ = std::string("virtual time: poll: ") + std::strerror(errno);
            return Report::Failed;
        }
        if (n <= 0)
            continue;
        // What the daemon wrote before it waited is read first.
        if (pumpFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP)))
            pump();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char type = 0;
        std::int64_t a = 0;
        std::int64_t b = 0;
        if (!readMessage(masterFd_, type, a, b))
            return Report::Ended;
        // Catches what was written between the first pump and the report. It is called without
        // checking for data, so pump must not block on an empty pipe. now_ is not yet updated
        // here, so pump still sees the instant at which those lines were written.
        if (pumpFd >= 0)
            pump();
        if (type == VRIX_VT_ERROR) {
            error_ = errorText(a, b);
            return Report::Failed;
        }
        // Compared with the last report and not with now_, which grant() may have put too far
        // ahead. After a report of 100 and a grant that set now_ to 300, a report of 200 is in
        // order, one of 50 is not.
        if (type != VRIX_VT_IDLE || a < reported_) {
            error_ = "virtual time: the clock shim sent a message out of order";
            return Report::Failed;
        }
        now_ = reported_ = a;
        next_ = b;
        return Report::Idle;
    }
}

bool VirtualTimeMaster::grant(std::int64_t limit)
{
    unsigned char message[VRIX_VT_MESSAGE_SIZE];
    // signalsSent_ is a running total, never reset, so each grant tells the shim how many signals
    // there have been so far.
    vrixVtEncode(message, VRIX_VT_GO, limit, signalsSent_);
    std::size_t done = 0;
    while (done < sizeof message) {
        // MSG_NOSIGNAL makes a daemon that has gone a false result; otherwise SIGPIPE would end
        // this process.
        const ssize_t n = ::send(masterFd_, message + done, sizeof message - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    // Where the daemon works from now on: what it writes before it waits
    // again is written at that instant.
    now_ = std::max(now_, std::min(limit, next_));
    return true;
}
