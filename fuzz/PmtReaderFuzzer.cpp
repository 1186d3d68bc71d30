// Fuzzes the walk over a stored PMT section and the stream choice over the
// tables it fills: no input may read or write out of bounds, and the tables
// never hold more than their 32 streams of 16 entries.

#include "common/LogSink.h"
#include "core/PmtReader.h"
#include "core/ServiceTracking.h"
#include "core/StreamSelection.h"
#include "fuzz/FuzzTargetSetup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void checkTables(const StreamTables& a)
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
    setDefaultSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // No more than the daemon reads of the file.
    StderrLog log;  // dropped, as logPrintf is here
    const StreamTables tables = walkPmtSection(data, std::min(size, kPmtMaxBytes), log);
    checkTables(tables);

    const int serviceId = size >= 5 ? data[3] * 256 + data[4] : 0;
    settings.confUseExternal = 0;
    settings.confSubtitleType = size > 0 && (data[0] & 1) ? 5 : 2;
    const int fileMode = size > 0 && (data[0] & 2) ? 2 : -1;
    const std::optional<std::string> channels;
    const ChoiceInput input{tables, settings, channels, fileMode};
    findTeletextSubtitles(input, serviceId, log);
    findDvbSubtitles(input, serviceId, log);
    findDvbSubtitles(input, 0, log);
    return 0;
}
