#include "platform/DemuxDevice.h"

#include "platform/RootPath.h"
#include "platform/StandinDemux.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// ---- opening: a device node gets the driver, a regular file the stand-in

int demuxOpen(const char* path)
{
    const std::string resolved = rootPath(path);
    struct stat st{};
    // A failed stat also falls through to the device open below, whose errno the caller then sees.
    if (::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (!standinAttach(fd, resolved.c_str())) {
            // close may overwrite errno, and the caller needs the reason the attach failed.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return -1;
        }
        return fd;
    }
    return ::open(resolved.c_str(), O_RDWR | O_NONBLOCK);
}

int demuxClose(int fd)
{
    // Detach while fd is still open: once closed, its number can be reused by another open.
    standinDetach(fd);
    return ::close(fd);
}

// ---- requests (Linux DVB API, the receiver's request numbers)

int demuxSetBufferSize(int fd, unsigned long size)
{
    if (standinIsDemux(fd))
        return standinSetBufferSize(fd, size);
    return ::ioctl(fd, DMX_SET_BUFFER_SIZE, size);
}

int demuxSetPesFilter(int fd, int pid)
{
    if (standinIsDemux(fd))
        return standinSetPesFilter(fd, pid);
    dmx_pes_filter_params params{};
    params.pid = static_cast<std::uint16_t>(pid);
    params.input = DMX_IN_FRONTEND;
    params.output = DMX_OUT_TAP;
    params.pes_type = DMX_PES_OTHER;
    params.flags = DMX_IMMEDIATE_START;
    return ::ioctl(fd, DMX_SET_PES_FILTER, &params);
}

int demuxStop(int fd)
{
    if (standinIsDemux(fd))
        return standinStop(fd);
    return ::ioctl(fd, DMX_STOP);
}

int demuxGetStc(int fd, TimeStamp& stc)
{
    if (standinIsDemux(fd))
        return standinGetStc(fd, stc);
    dmx_stc request{};
    request.num = 0;
    request.base = 1;
    const int result = ::ioctl(fd, DMX_GET_STC, &request);
    // The driver's base is not applied: the count is taken as 90 kHz.
    stc = result < 0 ? 0 : request.stc;
    return result;
}

int readStc(int fd, TimeStamp& out)
{
    TimeStamp stc = 0;
    if (demuxGetStc(fd, stc) < 0) {
        out = 0;
        return -1;
    }
    out = stc;
    return 1;
}

// ---- data

ssize_t demuxRead(int fd, void* buffer, std::size_t size)
{
    if (standinIsDemux(fd))
        return standinRead(fd, buffer, size);
    return ::read(fd, buffer, size);
}

int demuxWait(int fd, int timeoutMs)
{
    if (standinIsDemux(fd))
        return standinWait(fd, timeoutMs);
    pollfd p{fd, POLLIN, 0};
    // poll takes a negative timeout as endless, so it becomes an immediate check.
    const int n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    // An error outranks data: POLLIN together with POLLHUP gives -1.
    if (n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
        return -1;
    return n > 0 && (p.revents & POLLIN) ? 1 : 0;
}

void demuxSleep(int timeoutMs)
{
    if (timeoutMs <= 0)
        return;
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    const timespec ts{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
