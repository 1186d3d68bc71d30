#pragma once
// What the fuzz targets of the daemon set up alike: a log that drops its
// lines, an empty root of the process's own, and the application with the
// default settings. Included by the one source file of a target, which it
// gives the definition of logPrintf.

#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "fuzz/FuzzTempRoot.h"
#include "platform/RootPath.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

// The daemon's log lines are formatted, as they would be, and dropped: a
// run of millions of inputs would otherwise write gigabytes.
void logPrintf(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}

namespace fuzz {

// The application as the daemon starts it: default settings, empty tables.
inline SubtitleApp* makeApp()
{
    setDefaultSettings();
    return new SubtitleApp();
}
}  // namespace fuzz
