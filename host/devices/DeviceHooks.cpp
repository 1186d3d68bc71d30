// The entry points of the device emulator: the C library's stat, fstat,
// open, ioctl, mmap, read, poll and close, taken over for the two device
// paths below VRIX_ROOT and for the descriptors opened on them. Every other
// call, and every call the emulator makes itself, goes on to the next
// definition (the C library, or a preloaded library after this one, such as
// the clock shim or the cancellation shim), unchanged.
//
// Both the plain and the 64-bit names are defined, so that a program built
// with 64-bit file offsets on a 32-bit target is served as well.

#undef _FILE_OFFSET_BITS  // the plain and the 64-bit names are defined apart
#include "host/devices/DeviceSettings.h"
#include "host/devices/DeviceTrace.h"
#include "host/devices/EmulatedDemux.h"
#include "host/devices/EmulatedFramebuffer.h"
#include "host/devices/Passthrough.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#define VRIX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ---- the next definitions

// The next definition of a hook: looked up at its first use, into a slot
// that is constant-initialised (no guard: a sanitizer's runtime intercepts
// guards, and calls mmap while it starts).
template <typename Function>
Function next(std::atomic<void*>& slot, const char* name)
{
    void* function = slot.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = dlsym(RTLD_NEXT, name);
        slot.store(function, std::memory_order_release);
    }
    return reinterpret_cast<Function>(function);
}

#define NEXT_OF(name) \
    static std::atomic<void*> slot{nullptr}; \
    const auto real = next<decltype(&::name)>(slot, #name)

#define NEXT(name) \
    NEXT_OF(name); \
    if (real == nullptr) { \
        errno = ENOSYS; \
        return -1; \
    }

// ---- what is emulated

enum class Kind { Framebuffer, Demux };

struct Device {
    Kind kind;
    std::shared_ptr<EmulatedFramebuffer> framebuffer;
    std::shared_ptr<EmulatedDemux> demux;
};

constexpr int kMaxDescriptors = 4096;
std::atomic<bool> emulated[kMaxDescriptors];
std::mutex devicesMutex;
// Made at the first open and never destroyed: the daemon's last closes may
// come after static destructors ran.
std::shared_ptr<Device>* devices = nullptr;

std::shared_ptr<Device> deviceOf(int fd)
{
    if (fd < 0 || fd >= kMaxDescriptors || !emulated[fd].load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(devicesMutex);
    return devices[fd];
}

void registerDevice(int fd, std::shared_ptr<Device> device)
{
    std::lock_guard<std::mutex> lock(devicesMutex);
    if (devices == nullptr)
        devices = new std::shared_ptr<Device>[kMaxDescriptors];
    devices[fd] = std::move(device);
    emulated[fd].store(true, std::memory_order_release);
}

std::shared_ptr<Device> unregisterDevice(int fd)
{
    if (fd < 0 || fd >= kMaxDescriptors || !emulated[fd].load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(devicesMutex);
    emulated[fd].store(false, std::memory_order_release);
    return std::move(devices[fd]);
}

// Which device a path names, as the daemon resolved it.
bool deviceAt(const char* path, Kind& kind)
{
    if (path == nullptr || Passthrough::active() || !deviceSettingsReady())
        return false;
    const DeviceSettings& settings = deviceSettings();
    if (settings.framebufferPath.empty())
        return false;
    if (settings.framebufferPath == path) {
        kind = Kind::Framebuffer;
        return true;
    }
    if (settings.demuxPath == path) {
        kind = Kind::Demux;
        return true;
    }
    return false;
}

const char* nameOf(Kind kind)
{
    return kind == Kind::Framebuffer ? "fb" : "demux";
}

// A character device in place of the file (the numbers of the receiver's
// drivers: framebuffer 29, 0; DVB demux of adapter 0).
template <typename Stat>
void makeCharacterDevice(Stat* st, Kind kind)
{
    st->st_mode = (st->st_mode & ~S_IFMT) | S_IFCHR;
    st->st_rdev = kind == Kind::Framebuffer ? makedev(29, 0) : makedev(212, 4);
    st->st_size = 0;
}

template <typename Stat, typename Real>
int statDevice(const char* path, Stat* st, Real real)
{
    Kind kind{};
    const bool device = deviceAt(path, kind);
    const int result = real(path, st);
    if (device && result == 0) {
        makeCharacterDevice(st, kind);
        deviceTrace("%s stat", nameOf(kind));
    }
    return result;
}

template <typename Stat, typename Real>
int fstatDevice(int fd, Stat* st, Real real)
{
    const int result = real(fd, st);
    if (result == 0 && !Passthrough::active())
        if (const auto device = deviceOf(fd))
            makeCharacterDevice(st, device->kind);
    return result;
}

template <typename Real>
int openDevice(const char* path, int flags, mode_t mode, Real real)
{
    Kind kind{};
    if (!deviceAt(path, kind))
        return real(path, flags, mode);
    Passthrough passthrough;
    const unsigned shown = static_cast<unsigned>(flags & ~O_CLOEXEC);
    // The devices are opened for reading and writing, as the drivers want.
    const int accessMode = flags & O_ACCMODE;
    if (accessMode != O_RDWR && !(kind == Kind::Framebuffer && accessMode == O_RDONLY)) {
        deviceTrace("%s open flags=0x%x -> EACCES", nameOf(kind), shown);
        errno = EACCES;
        return -1;
    }
    const int fd = real(path, (kind == Kind::Framebuffer ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    deviceTrace("%s %d open flags=0x%x", nameOf(kind), fd, shown);
    auto device = std::make_shared<Device>();
    device->kind = kind;
    bool ready = fd < kMaxDescriptors;
    if (ready && kind == Kind::Framebuffer) {
        device->framebuffer = std::make_shared<EmulatedFramebuffer>(fd);
        ready = device->framebuffer->attach();
    } else if (ready) {
        device->demux = std::make_shared<EmulatedDemux>(fd, (flags & O_NONBLOCK) != 0);
        ready = device->demux->attach(path);
    }
    if (!ready) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    registerDevice(fd, std::move(device));
    return fd;
}

template <typename Real, typename Offset>
void* mapDevice(void* address, std::size_t length, int protection, int flags, int fd, Offset offset, Real real)
{
    const auto device = Passthrough::active() ? nullptr : deviceOf(fd);
    if (!device)
        return real(address, length, protection, flags, fd, offset);
    deviceTrace("%s %d mmap length=%zu prot=0x%x flags=0x%x offset=%lld", nameOf(device->kind), fd, length,
                static_cast<unsigned>(protection), static_cast<unsigned>(flags), static_cast<long long>(offset));
    if (!device->framebuffer || !device->framebuffer->mappable(length, offset)) {
        errno = device->framebuffer ? EINVAL : ENODEV;
        return MAP_FAILED;
    }
    return real(address, length, protection, flags, fd, offset);
}

std::int64_t monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// poll over descriptors of which some are emulated demultiplexers: their
// readiness from the emulator, the others' from the next poll; waits in
// slices until one is ready or the time-out has passed.
int pollDevices(pollfd* fds, nfds_t count, int timeoutMs, const std::vector<std::shared_ptr<Device>>& found)
{
    NEXT_OF(poll);
    const std::int64_t deadline = timeoutMs < 0 ? -1 : monotonicMs() + timeoutMs;
    std::vector<pollfd> others;
    for (;;) {
        int ready = 0;
        others.clear();
        for (nfds_t i = 0; i < count; ++i) {
            if (found[i]) {
                fds[i].revents = static_cast<short>(found[i]->demux->events() & (fds[i].events | POLLERR | POLLHUP));
                ready += fds[i].revents != 0;
            } else {
                others.push_back(fds[i]);
            }
        }
        if (!others.empty() && real != nullptr) {
            if (real(others.data(), others.size(), 0) < 0)
                return -1;
            for (nfds_t i = 0, k = 0; i < count; ++i)
                if (!found[i]) {
                    fds[i].revents = others[k++].revents;
                    ready += fds[i].revents != 0;
                }
        }
        const std::int64_t left = deadline < 0 ? 100 : deadline - monotonicMs();
        if (ready > 0 || left <= 0)
            return ready;
        const int slice = static_cast<int>(left < 100 ? left : 100);
        // One demultiplexer alone sleeps until its data is due.
        if (count == 1) {
            found[0]->demux->waitForData(slice);
        } else {
            timespec ts{0, (slice < 10 ? slice : 10) * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
}

}  // namespace

// ---- the hooks

VRIX_EXPORT int stat(const char* path, struct stat* st)
{
    NEXT(stat);
    return statDevice(path, st, real);
}

VRIX_EXPORT int stat64(const char* path, struct stat64* st)
{
    NEXT(stat64);
    return statDevice(path, st, real);
}

VRIX_EXPORT int fstat(int fd, struct stat* st)
{
    NEXT(fstat);
    return fstatDevice(fd, st, real);
}

VRIX_EXPORT int fstat64(int fd, struct stat64* st)
{
    NEXT(fstat64);
    return fstatDevice(fd, st, real);
}

VRIX_EXPORT int open(const char* path, int flags, ...)
{
    NEXT(open);
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    return openDevice(path, flags, mode, real);
}

VRIX_EXPORT int open64(const char* path, int flags, ...)
{
    NEXT(open64);
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, unsigned));
        va_end(args);
    }
    return openDevice(path, flags, mode, real);
}

VRIX_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    const unsigned long argument = va_arg(args, unsigned long);
    va_end(args);
    const auto device = Passthrough::active() ? nullptr : deviceOf(fd);
    if (!device) {
        NEXT(ioctl);
        return real(fd, request, argument);
    }
    return device->framebuffer ? device->framebuffer->ioctl(request, argument)
                               : device->demux->ioctl(request, argument);
}

VRIX_EXPORT void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset)
{
    NEXT_OF(mmap);
    if (real == nullptr) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    return mapDevice(address, length, protection, flags, fd, offset, real);
}

VRIX_EXPORT void* mmap64(void* address, std::size_t length, int protection, int flags, int fd, off64_t offset)
{
    NEXT_OF(mmap64);
    if (real == nullptr) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    return mapDevice(address, length, protection, flags, fd, offset, real);
}

VRIX_EXPORT ssize_t read(int fd, void* buffer, std::size_t size)
{
    const auto device = Passthrough::active() ? nullptr : deviceOf(fd);
    if (device && device->demux)
        return device->demux->read(buffer, size);
    NEXT(read);
    return real(fd, buffer, size);
}

VRIX_EXPORT ssize_t __read_chk(int fd, void* buffer, std::size_t size, std::size_t)
{
    return read(fd, buffer, size);
}

VRIX_EXPORT int poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    NEXT(poll);
    if (Passthrough::active() || fds == nullptr)
        return real(fds, count, timeoutMs);
    std::vector<std::shared_ptr<Device>> found;
    bool any = false;
    for (nfds_t i = 0; i < count; ++i) {
        auto device = deviceOf(fds[i].fd);
        if (device && !device->demux)
            device = nullptr;  // the framebuffer is polled as its file
        any = any || device != nullptr;
        found.push_back(std::move(device));
    }
    if (!any)
        return real(fds, count, timeoutMs);
    for (nfds_t i = 0; i < count; ++i)
        if (found[i])
            deviceTrace("demux %d poll events=0x%x timeout=%d", fds[i].fd, static_cast<unsigned>(fds[i].events),
                        timeoutMs);
    return pollDevices(fds, count, timeoutMs, found);
}

VRIX_EXPORT int __poll_chk(pollfd* fds, nfds_t count, int timeoutMs, std::size_t)
{
    return poll(fds, count, timeoutMs);
}

VRIX_EXPORT int close(int fd)
{
    NEXT(close);
    if (Passthrough::active())
        return real(fd);
    if (const auto device = unregisterDevice(fd)) {
        deviceTrace("%s %d close", nameOf(device->kind), fd);
        if (device->demux)
            device->demux->detach();
    }
    return real(fd);
}
