// Fuzzes the walk over a stored PMT section and the stream choice over the
// tables it fills: no input may read or write out of bounds, and the tables
// never hold more than their 32 streams of 16 entries.

#include "core/PmtReader.h"
#include "core/ServiceTracking.h"
#include "fuzz/FuzzTargetSetup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

SubtitleApp* app = nullptr;

void checkTables(const SubtitleApp& a)
{
    if (a.txtStreamCount < 0 || a.txtStreamCount > kMaxStreams || a.dvbStreamCount < 0 ||
        a.dvbStreamCount > kMaxStreams)
        std::abort();
    for (int i = 0; i < a.txtStreamCount; ++i)
        if (a.txtStreams[i].entryCount < 0 || a.txtStreams[i].entryCount > kMaxStreamEntries)
            std::abort();
    for (int i = 0; i < a.dvbStreamCount; ++i)
        if (a.dvbStreams[i].entryCount < 0 || a.dvbStreams[i].entryCount > kMaxStreamEntries)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // An empty root of its own: no screen, no settings, no override files.
    fuzz::makeRoot("vrix-fuzz-pmt");
    app = fuzz::makeApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No more than the daemon reads of the file.
    walkPmtSection(*app, data, std::min(size, kPmtMaxBytes));
    checkTables(*app);

    const int serviceId = size >= 5 ? data[3] * 256 + data[4] : 0;
    settings.confUseExternal = 0;
    settings.confSubtitleType = size > 0 && (data[0] & 1) ? 5 : 2;
    app->fileMode = size > 0 && (data[0] & 2) ? 2 : -1;
    int page = -1, pid = -2, dvbPid = -1;
    app->findTeletextSubtitles(serviceId, page, pid);
    app->findDvbSubtitles(serviceId, dvbPid);
    app->findDvbSubtitles(0, dvbPid);
    return 0;
}
