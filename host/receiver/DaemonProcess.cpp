/*
 * Forks the daemon and reads its output through one pipe, either on a thread of its own
 * (forwardLog) or, when pumped_ was set before start, on the caller's thread (pumpLog). Both feed
 * consume, which passes the bytes on and cuts them into lines for the observer. line_ has no lock,
 * since one object uses just one of the two readers. reap collects the ended child: it keeps the
 * status and sets pid_ to -1, so that a later signal cannot reach a process that was given the
 * same number.
 */
#include "host/receiver/DaemonProcess.h"

#include "host/receiver/Console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

DaemonProcess::DaemonProcess(std::string binary, std::string root, int logFd, LineObserver observer)
    : binary_(std::move(binary)), root_(std::move(root)), logFd_(logFd), observer_(std::move(observer))
{
}

// The kill comes before the join, as the forwarder reads until the pipe ends and a running daemon
// holds it open. The observer may still get last lines here, so whatever it refers to must outlive
// this object.
DaemonProcess::~DaemonProcess()
{
    if (pid_ > 0 && running()) {
        ::kill(pid_, SIGKILL);
        reap(0);
    }
    if (forwarder_.joinable())
        forwarder_.join();
    closeLog();
}

// ---- start

void DaemonProcess::setEnvironment(const std::string& name, const std::string& value)
{
    extraEnvironment_.emplace_back(name, value);
}

bool DaemonProcess::start(std::string& error)
{
    // Checked beforehand for the sake of the message: a failed execve shows only as exit status
    // 127.
    if (::access(binary_.c_str(), X_OK) != 0) {
        error = "no daemon at " + binary_;
        return false;
    }
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed (other threads run).
    std::vector<std::string> environment;
    // Finds inherited entries that are about to be set anew, so that no name stands twice in the
    // environment. The test for '=' keeps a name such as "AB" from matching "ABC=1".
    const auto replaced = [this](const char* entry) {
        if (std::strncmp(entry, "VRIX_ROOT=", 10) == 0)
            return true;
        for (const auto& [name, value] : extraEnvironment_) {
            if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=')
                return true;
        }
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e))
            environment.emplace_back(*e);
    }
    environment.push_back("VRIX_ROOT=" + root_);
    for (const auto& [name, value] : extraEnvironment_)
        environment.push_back(name + "=" + value);
    // These pointers lead into the strings of environment, which must not change from here on.
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string argv0 = "Vrix";
    char* argv[] = {argv0.data(), nullptr};

    int pipeFds[2];
    // Close-on-exec keeps the pipe out of other programs the receiver starts. The copies that dup2
    // makes in the child do not carry the flag and so survive execve.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    // Its own process group is not the terminal's foreground group: it must
    // neither read from nor write to the terminal, or it would be stopped.
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        if (devNull >= 0)
            ::close(devNull);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    // Child and parent both set the process group, so it is in place whichever of them runs first.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        // Should the receiver die without ending it, the daemon ends too.
        ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
        // The death signal covers only a parent that dies after the prctl call. One that died
        // before it shows here as a changed parent.
        if (::getppid() != parent)
            ::_exit(127);
        // A signal mask survives execve, so without this the daemon would start with the
        // receiver's blocked signals.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Cleared in the child alone, so the descriptor passes to the daemon and to no other
        // program.
        if (inherited_ >= 0)
            ::fcntl(inherited_, F_SETFD, 0);
        if (devNull >= 0)
            ::dup2(devNull, STDIN_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::execve(binary_.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    ::close(pipeFds[1]);
    if (devNull >= 0)
        ::close(devNull);
    // pumpLog must come back when the pipe is empty, hence the non-blocking mode; the thread may
    // block.
    if (pumped_) {
        pipeFd_ = pipeFds[0];
        ::fcntl(pipeFd_, F_SETFL, ::fcntl(pipeFd_, F_GETFL) | O_NONBLOCK);
    } else {
        forwarder_ = std::thread([this, fd = pipeFds[0]] { forwardLog(fd); });
    }
    return true;
}

// ---- the log

void DaemonProcess::consume(const char* bytes, std::size_t n)
{
    if (logFd_ >= 0)
        consoleForward(logFd_, bytes, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == '\n') {
            observer_(line_);
            line_.clear();
        } else if (line_.size() < 4096) {
            // The observer gets at most 4096 bytes of a line. The rest up to the newline is
            // dropped for it, but was forwarded above.
            line_ += bytes[i];
        }
    }
}

void DaemonProcess::forwardLog(int readFd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        consume(buffer, static_cast<std::size_t>(n));
    }
    // A last line without a newline is shown too.
    if (!line_.empty())
        observer_(line_);
    line_.clear();
    ::close(readFd);
}

void DaemonProcess::pumpLog()
{
    char buffer[4096];
    while (pipeFd_ >= 0) {
        const ssize_t n = ::read(pipeFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Empty for now: an unfinished line stays in line_ for the next call.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            closeLog();
            return;
        }
        consume(buffer, static_cast<std::size_t>(n));
    }
}

void DaemonProcess::closeLog()
{
    if (pipeFd_ < 0)
        return;
    if (!line_.empty())
        observer_(line_);
    line_.clear();
    ::close(pipeFd_);
    pipeFd_ = -1;
}

// ---- end

bool DaemonProcess::reap(int options)
{
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, options);
    } while (r < 0 && errno == EINTR);
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (r != pid_)
        return false;
    // An exit with 3 gives 3, an end by SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
    pid_ = -1;
    return true;
}

bool DaemonProcess::running()
{
    if (pid_ <= 0)
        return false;
    return !reap(WNOHANG);
}

void DaemonProcess::signal(int signo) const
{
    if (pid_ > 0)
        ::kill(pid_, signo);
}

int DaemonProcess::wait(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        // The pipe is emptied while waiting, or a daemon that writes much would block on a full
        // pipe and not end.
        pumpLog();
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        ::usleep(10000);
    }
    // Joined before returning, so that the observer has had the forwarder's last line when the
    // caller sees the status.
    if (forwarder_.joinable())
        forwarder_.join();
    // Whatever is left in the pipe (a program the daemon started may hold
    // it open: only what is there now).
    pumpLog();
    return status_;
}
