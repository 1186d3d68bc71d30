/*
 * Runs a program as a child process with its standard error and standard output going to two files
 * in the temporary folder, so a test can read or poll the output while the child still runs. The
 * constructor forks and execs, wait() reaps the child and keeps its status, and the destructor
 * kills whatever was not reaped and removes both files. pid_ ties these together: it is positive
 * only while there is a child left to reap. Beside it stand a scratch folder that lives as long as
 * its object and small helpers for files and processes.
 */
#include "receiver/ReceiverRun.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

ReceiverRun::ReceiverRun(const std::vector<std::string>& args, const std::string& program)
{
    static int serial = 0;
    stderrPath_ = (fs::temp_directory_path() / ("vrix-receiver-test-" + std::to_string(::getpid()) + "-"
                                                + std::to_string(serial) + ".err")).string();
    // The increment waits for this second name, so both files of one run share a number and the
    // next run gets a new one.
    stdoutPath_ = (fs::temp_directory_path() / ("vrix-receiver-test-" + std::to_string(::getpid()) + "-"
                                                + std::to_string(serial++) + ".out")).string();
    const std::string binary = program.front() == '/' ? program : std::string(VRIX_BIN_DIR) + "/" + program;
    std::vector<std::string> argvStrings = {binary};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into argvStrings, which must not grow or go away before the exec.
    for (std::string& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const int fd = ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDERR_FILENO);
            ::close(fd);
        }
        const int out = ::open(stdoutPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::close(out);
        }
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
}

ReceiverRun::~ReceiverRun()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove(stderrPath_, ec);
    fs::remove(stdoutPath_, ec);
}

// Polls every 10 ms and returns -1 on timeout, leaving the child running so that wait() can be
// called again.
int ReceiverRun::wait(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the pid may be reused by the system; -1 keeps signal() and the
            // destructor off a stranger.
            pid_ = -1;
            // Death by signal is reported as a shell does: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string ReceiverRun::stderrText() const
{
    return readWholeFile(stderrPath_);
}

std::string ReceiverRun::stdoutText() const
{
    return readWholeFile(stdoutPath_);
}

namespace {

bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (readWholeFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

bool ReceiverRun::waitForStderr(const std::string& text, std::chrono::milliseconds timeout) const
{
    return waitForText(stderrPath_, text, timeout);
}

bool ReceiverRun::waitForStdout(const std::string& text, std::chrono::milliseconds timeout) const
{
    return waitForText(stdoutPath_, text, timeout);
}

void ReceiverRun::signal(int signo) const
{
    if (pid_ > 0)
        ::kill(pid_, signo);
}

// A file that can't be opened reads as empty, which lets the polling above start before the child
// has created it.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ScratchDir::ScratchDir()
{
    std::string pattern = (fs::temp_directory_path() / "vrix-scratch-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ScratchDir::write(const std::string& name, const std::string& content) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << content;
}

bool processAlive(pid_t pid)
{
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty())
        return false;
    // The program name stands in parentheses and may itself contain some, so the last one counts:
    // in "7 (a) b) Z 1" the state is two past it, and Z, a zombie, is not alive.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

std::string samplePath(const std::string& name)
{
    return std::string(VRIX_SAMPLES_DIR) + "/" + name;
}
