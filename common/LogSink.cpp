#include "common/LogSink.h"

#include "common/Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

void LogSink::print(const char* format, ...)
{
    char buffer[kLogBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n <= 0)
        return;
    // Cut as logPrintf cuts, as the buffer holds no more.
    write(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

void StderrLog::write(const char* text, std::size_t length)
{
    // The message is formatted already and shorter than logPrintf's buffer:
    // it goes out in one write, unchanged.
    logPrintf("%.*s", static_cast<int>(length), text);
}

void TextLog::write(const char* text, std::size_t length)
{
    if (text_.size() < kMaxBytes)
        text_.append(text, std::min(length, kMaxBytes - text_.size()));
}
