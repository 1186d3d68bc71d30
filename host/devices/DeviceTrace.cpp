#include "host/devices/DeviceTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Opened in the library's constructor; -1 when nothing is traced.
int traceFd = -1;

__attribute__((constructor(200))) void openTrace()
{
    // The settings are read by a constructor of their own: read them here
    // the same way, whichever runs first.
    const char* path = std::getenv("VRIX_DEVICE_TRACE");
    if (path != nullptr && *path != '\0')
        traceFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

int traceDescriptor()
{
    return traceFd;
}

}  // namespace

bool deviceTracing()
{
    return traceDescriptor() >= 0;
}

void deviceTrace(const char* format, ...)
{
    const int fd = traceDescriptor();
    if (fd < 0)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (n > static_cast<int>(sizeof line) - 2)
        n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    // One write per line, appended: lines of several threads never mix.
    (void)!::write(fd, line, static_cast<std::size_t>(n));
}
