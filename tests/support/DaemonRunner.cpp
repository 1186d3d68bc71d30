/*
 * Forks and executes the daemon with VRIX_ROOT set to the test's root and its output sent to a log
 * file there; tests follow it by rereading that file. The pid_ member carries the state: positive
 * while a child has not been reaped, -1 otherwise, which turns signals, waits and the destructor
 * into no-ops. A test calls start() first, then waits on the log or the exit.
 */
#include "support/DaemonRunner.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

DaemonRunner::DaemonRunner(const std::string& root) : root_(root), logPath_(root + "/vrix.log") {}

DaemonRunner::~DaemonRunner()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string DaemonRunner::binary()
{
    return std::string(VRIX_BIN_DIR) + "/Vrix";
}

void DaemonRunner::start()
{
    const std::string bin = binary();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    // If the exec fails, the child leaves by _exit(127), skipping the exit handlers and buffered
    // output copied from the parent; waitForExit() then returns 127.
    if (pid_ == 0) {
        const int fd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
        ::setenv("VRIX_ROOT", root_.c_str(), 1);
        ::execl(bin.c_str(), "Vrix", static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

std::string DaemonRunner::log() const
{
    std::ifstream in(logPath_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool DaemonRunner::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    // One last look, for text that arrived during the final sleep.
    return log().find(text) != std::string::npos;
}

int DaemonRunner::countInLog(const std::string& text) const
{
    const std::string all = log();
    int n = 0;
    // Steps over each whole match, so "aa" counts twice in "aaaa"; text must not be empty.
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++n;
    return n;
}

void DaemonRunner::signal(int signo) const
{
    if (pid_ > 0)
        ::kill(pid_, signo);
}

int DaemonRunner::waitForExit(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Once reaped, the number may belong to another process and must not be signalled.
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool DaemonRunner::runningNow()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    // This reaps an ended child and drops its status, so a later waitForExit() returns -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}
