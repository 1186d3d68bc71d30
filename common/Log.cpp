#include "common/Log.h"

#include "common/LogSink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Formats into the buffer: the length of the message, cut to what the
// buffer holds, 0 when there is nothing to write.
std::size_t formatMessage(char (&buffer)[kLogBufferSize], const char* format, va_list args)
{
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n <= 0)
        return 0;
    std::size_t length = static_cast<std::size_t>(n);
    if (length >= sizeof buffer)
        length = sizeof buffer - 1;  // cut, as the buffer holds no more
    return length;
}

// One write per message, so that lines of the reader thread and of the main
// loop never interleave within a message.
void writeStderr(const char* p, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, p, length);
        if (written <= 0)
            return;
        p += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void logPrintf(const char* format, ...)
{
    char buffer[kLogBufferSize];
    va_list args;
    va_start(args, format);
    const std::size_t length = formatMessage(buffer, format, args);
    va_end(args);
    writeStderr(buffer, length);
}

// ---- sinks

void LogSink::print(const char* format, ...)
{
    char buffer[kLogBufferSize];
    va_list args;
    va_start(args, format);
    const std::size_t length = formatMessage(buffer, format, args);
    va_end(args);
    if (length > 0)
        write(buffer, length);
}

void StderrLog::write(const char* text, std::size_t length)
{
    writeStderr(text, length);
}

void TextLog::write(const char* text, std::size_t length)
{
    if (text_.size() < kMaxBytes)
        text_.append(text, std::min(length, kMaxBytes - text_.size()));
}
