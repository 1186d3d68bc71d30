#include "host/devices/DeviceSettings.h"

#include "platform/DemuxDevice.h"
#include "platform/RootPath.h"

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

}  // namespace

const DeviceSettings& deviceSettings()
{
    static const DeviceSettings settings = readSettings();
    return settings;
}
