#include "host/devices/DeviceTrace.h"

#include "host/devices/DeviceSettings.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int traceDescriptor()
{
    static const int fd = deviceSettings().tracePath.empty()
                              ? -1
                              : ::open(deviceSettings().tracePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                                       0644);
    return fd;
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
