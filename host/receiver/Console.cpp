/*
 * Keeps a progress line on standard error from mixing with other output. The writing functions
 * share consoleMutex, which guards progressShown and atLineStart, and clearProgress wipes the line
 * before messages, output lines or forwarded standard error text. outputClosed is atomic because
 * consoleOutputClosed reads it without the mutex.
 */
#include "host/receiver/Console.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex consoleMutex;
bool progressShown = false;
// Whether the daemon's log on standard error ended its last line; a progress
// line never wipes a line the daemon has begun.
bool atLineStart = true;
std::atomic<bool> outputClosed{false};

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // EPIPE gets this far only when SIGPIPE does not end the process first. Once set, the
            // flag stays set.
            if (fd == STDOUT_FILENO && errno == EPIPE)
                outputClosed = true;
            return;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Removes the progress line; the caller holds the mutex.
void clearProgress()
{
    if (progressShown) {
        static const char kClear[] = "\r\033[K";
        writeAll(STDERR_FILENO, kClear, sizeof kClear - 1);
        progressShown = false;
    }
}

}  // namespace

void consoleMessage(const std::string& text)
{
    std::lock_guard<std::mutex> lock(consoleMutex);
    clearProgress();
    const std::string line = "vrix-receiver: " + text + "\n";
    writeAll(STDERR_FILENO, line.data(), line.size());
}

void consoleOutput(const std::string& line)
{
    std::lock_guard<std::mutex> lock(consoleMutex);
    clearProgress();
    const std::string text = line + "\n";
    writeAll(STDOUT_FILENO, text.data(), text.size());
}

void consoleForward(int fd, const char* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(consoleMutex);
    // The size test also protects data[size - 1]. A chunk ending in mid-line, such as "abc", holds
    // back progress until a later chunk ends with a newline.
    if (fd == STDERR_FILENO && size > 0) {
        clearProgress();
        atLineStart = data[size - 1] == '\n';
    }
    writeAll(fd, data, size);
}

void consoleProgress(const std::string& text)
{
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    if (!terminal)
        return;
    std::lock_guard<std::mutex> lock(consoleMutex);
    if (!atLineStart)
        return;
    // Wiping first leaves no tail of a longer earlier text behind a shorter one.
    clearProgress();
    writeAll(STDERR_FILENO, text.data(), text.size());
    progressShown = true;
}

void consoleEndProgress()
{
    std::lock_guard<std::mutex> lock(consoleMutex);
    clearProgress();
}

bool consoleOutputClosed()
{
    return outputClosed;
}
