// Fuzzes the shared reader of the two override files, Vrix.channels and
// Vrix.audio: line pieces, words, hexadecimal values and languages, in both
// search modes.

#include "core/ExternalFiles.h"
#include "core/Settings.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

void logPrintf(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setDefaultSettings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The file as the daemon reads it, through stdio.
    std::vector<std::uint8_t> bytes(data, data + size);
    static const char* const languages[] = {"eng", "ger", "esl", ""};
    static const int serviceIds[] = {0, 1, 0x6d66};
    for (int mode = 0; mode < 2; ++mode) {
        settings.confExternalSearchMode = mode;
        for (const char* language : languages) {
            for (int serviceId : serviceIds) {
                std::FILE* file = fmemopen(bytes.data(), bytes.size(), "r");
                if (file == nullptr)
                    return 0;
                OverrideLine match;
                const int result = scanOverrideFile(file, serviceId, language, match);
                std::fclose(file);
                if (result < 0 || result > 2 || (result != 0 && match.serviceId != serviceId) ||
                    std::strlen(match.language) > 3)
                    std::abort();
            }
        }
    }

    // One line on its own, of any length.
    std::vector<char> line(data, data + size);
    line.push_back('\0');
    OverrideLine parsed;
    if (parseOverrideLine(line.data(), parsed) && std::strlen(parsed.language) > 3)
        std::abort();
    return 0;
}
