#include "common/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

void logPrintf(const char* format, ...)
{
    char buffer[kLogBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0)
        return;
    std::size_t length = static_cast<std::size_t>(n);
    if (length >= sizeof buffer)
        length = sizeof buffer - 1;  // cut, as the buffer holds no more
    // One write per message, so that lines of the reader thread and of the
    // main loop never interleave within a message.
    const char* p = buffer;
    while (length > 0) {
        const ssize_t written = ::write(STDERR_FILENO, p, length);
        if (written <= 0)
            return;
        p += written;
        length -= static_cast<std::size_t>(written);
    }
}
