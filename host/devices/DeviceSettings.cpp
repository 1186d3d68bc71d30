#include "host/devices/DeviceSettings.h"

#include "platform/DemuxDevice.h"
#include "platform/RootPath.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "S-E" in seconds (decimals allowed) into ticks; false when it is not that.
bool parseWindow(const char* text, std::int64_t& from, std::int64_t& to)
{
    char* end = nullptr;
    const double start = std::strtod(text, &end);
    if (end == text || *end != '-')
        return false;
    const char* second = end + 1;
    const double stop = std::strtod(second, &end);
    if (end == second || *end != '\0' || !(start >= 0) || !(stop > start) || stop > 1e6)
        return false;
    from = static_cast<std::int64_t>(start * 90000);
    to = static_cast<std::int64_t>(stop * 90000);
    return true;
}

DeviceSettings readSettings()
{
    DeviceSettings s;
    if (*environment("VRIX_ROOT") != '\0') {
        s.framebufferPath = rootPath("/dev/fb/0");
        s.demuxPath = rootPath(kDemuxPath);
    }
    s.tracePath = environment("VRIX_DEVICE_TRACE");
    s.demuxError = std::strcmp(environment("VRIX_DEVICE_DEMUX_FAULT"), "error") == 0;
    s.overflowWindow = parseWindow(environment("VRIX_DEVICE_DEMUX_OVERFLOW"), s.overflowFrom, s.overflowTo);
    s.refuseColorMap = std::strcmp(environment("VRIX_DEVICE_FB_CMAP"), "refuse") == 0;
    return s;
}

// Made once, in the library's constructor, and never destroyed (the daemon's
// last calls may come after static destructors ran). No function-local
// static with a guard is used: a sanitizer's runtime intercepts the guard
// and calls into the hooks (mmap) while it starts, before it could take it.
const DeviceSettings* loaded = nullptr;
std::atomic<bool> ready{false};

__attribute__((constructor)) void loadSettings()
{
    loaded = new DeviceSettings(readSettings());
    ready.store(true, std::memory_order_release);
}

}  // namespace

bool deviceSettingsReady()
{
    return ready.load(std::memory_order_acquire);
}

const DeviceSettings& deviceSettings()
{
    return *loaded;
}
