// Fuzzes the readers of the two override files, Vrix.channels and
// Vrix.audio: the shared line reader (line pieces, words, hexadecimal
// values, languages) in both search modes, then the two look-ups on the
// input written as the files themselves.

#include "common/LogSink.h"
#include "core/AudioSwitch.h"
#include "core/ExternalFiles.h"
#include "fuzz/FuzzTargetSetup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

SubtitleApp* app = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeRoot("vrix-fuzz-ext",
                   {"/var", "/var/tuxbox", "/var/tuxbox/config", "/var/tuxbox/config/Vrix"});
    app = fuzz::makeApp();
    // No web interface: a matching audio line makes no connection.
    settings.confWebPort = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const languages[] = {"eng", "ger", "esl", ""};
    static const int serviceIds[] = {0, 1, 0x6d66};

    if (size > 0) {
        std::vector<std::uint8_t> bytes(data, data + size);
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
    }

    // One line on its own, of any length.
    std::vector<char> line(data, data + size);
    line.push_back('\0');
    OverrideLine parsed;
    if (parseOverrideLine(line.data(), parsed) && std::strlen(parsed.language) > 3)
        std::abort();

    // The look-ups on the files themselves.
    fuzz::writeFile(kChannelsPath, data, size);
    fuzz::writeFile(kAudioPath, data, size);
    settings.confExternalSearchMode = size > 0 ? data[0] & 1 : 0;
    const int serviceId = size > 0 ? data[size - 1] % 3 : 1;
    StderrLog log;  // dropped, as logPrintf is here
    ChannelsMatch match;
    const int found = findExternalChannel(readChannelsFile(rootPath(kChannelsPath), log),
                                          settings.confExternalSearchMode, serviceId, "eng", match, log);
    if (found != 0 && (match.line.serviceId != serviceId || std::strlen(match.line.language) > 3 ||
                       match.text.size() > 99))
        std::abort();
    const int audio = switchAudio(*app, serviceId, "ger");
    if (audio < 0 || audio > 1)
        std::abort();
    return 0;
}
