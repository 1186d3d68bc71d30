#pragma once
// What the fuzz targets of the daemon's core set up alike: a log that drops
// its lines, an empty root of the process's own, and the application with
// the default settings. Included by the one source file of a target, which
// it gives the definition of logPrintf.

#include "core/Settings.h"
#include "core/SubtitleApp.h"
#include "platform/RootPath.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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

// A new folder from pattern (ending in XXXXXX) becomes the root of the
// process (VRIX_ROOT), with the given folders below it, each after its
// parent; at exit it is removed with all it holds.
inline void makeRoot(const char* pattern, std::initializer_list<const char*> folders = {})
{
    static std::string root;
    root = pattern;
    if (::mkdtemp(root.data()) == nullptr)
        std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    ::setenv("VRIX_ROOT", root.c_str(), 1);
    for (const char* folder : folders)
        ::mkdir(rootPath(folder).c_str(), 0755);
}

// The application as the daemon starts it: default settings, empty tables.
inline SubtitleApp* makeApp()
{
    setDefaultSettings();
    return new SubtitleApp();
}

}  // namespace fuzz
