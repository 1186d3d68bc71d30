// Service tracking through the host files: the change flag is consumed, the
// playback state noted and the service id taken from the stored PMT.

#include "core/ServiceTracking.h"

#include "common/Log.h"
#include "core/SubtitleApp.h"
#include "platform/RootPath.h"

#include <array>
#include <cstdint>
#include <cstdio>

// ---- the change test

int checkNewService(SubtitleApp& app, int& serviceId, bool reloadPending)
{
    if (!app.firstRunDone) {
        logPrintf("Vrixd: First run or reload issued...\n");
        app.firstRunDone = true;
    } else if (!reloadPending) {
        if (!fileReadable(kNewServiceFlag))
            return 0;
        removeFile(kNewServiceFlag);
    }

    app.fileMode = isPlayback() ? 2 : -1;

    std::FILE* file = openRegularFile(rootPath(kPmtPath));
    if (file == nullptr) {
        logPrintf("Vrixd: WARNING...no Vrixd.pmt file!\n");
        return 0;
    }
    // Bytes past the end of a short file count as zero.
    std::array<std::uint8_t, kPmtMaxBytes> section{};
    std::fread(section.data(), 1, section.size(), file);
    std::fclose(file);

    // program_number (ISO/IEC 13818-1 2.4.4.8), bytes 3 and 4.
    serviceId = section[3] * 256 + section[4];
    return 1;
}

// ---- flag files

bool isPlayback()
{
    if (fileReadable(kPlaybackFlag)) {
        logPrintf("Vrixd: Found Vrixd.playback!\n");
        return true;
    }
    logPrintf("Vrixd: Did not find Vrixd.playback!\n");
    return false;
}

bool isRecording()
{
    if (fileReadable(kRecordingFlag)) {
        logPrintf("Vrixd: Found Vrixd.recording!\n");
        return true;
    }
    logPrintf("Vrixd: Did not find Vrixd.recording!\n");
    return false;
}
