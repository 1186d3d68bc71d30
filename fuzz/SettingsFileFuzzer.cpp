// The daemon's settings reader on any file: every line against the key
// table, values of any form, lines of any length (read in pieces), over the
// values of an earlier read. Whatever the file holds, every text setting
// stays terminated within its field and the outline size within 0 to 3.

#include "fuzz/FuzzTargetSetup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void checkText(const char* field, std::size_t width)
{
    if (std::memchr(field, '\0', width) == nullptr)
        std::abort();
}

void checkSettings()
{
    checkText(settings.confLanguage, sizeof settings.confLanguage);
    checkText(settings.confLanguage2, sizeof settings.confLanguage2);
    checkText(settings.confFontName, sizeof settings.confFontName);
    checkText(settings.confWebLogin, sizeof settings.confWebLogin);
    checkText(settings.confWebPassword, sizeof settings.confWebPassword);
    if (settings.confOutlineSize < 0 || settings.confOutlineSize > 3)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeRoot("vrix-fuzz-settings",
                   {"/var", "/var/tuxbox", "/var/tuxbox/config", "/var/tuxbox/config/Vrix"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // At start-up over the defaults, then as a reload over what was read.
    setDefaultSettings();
    fuzz::writeFile(kSettingsPath, data, size);
    if (LoadConfigs() != 0)
        std::abort();
    checkSettings();
    if (LoadConfigs() != 0)
        std::abort();
    checkSettings();
    return 0;
}
