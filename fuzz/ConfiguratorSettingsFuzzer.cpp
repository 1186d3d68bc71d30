// The configurator's settings reader on any file: the dialog is built on
// it as the host opens it, then saved, and the file it wrote is read again.
// No input may read or write out of bounds; the list never holds more lines
// than there are keys (a key that repeats updates its line); and what Save
// wrote reads back to the same values.

#include "eApplication.h"
#include "eVrixDialog.h"
#include "fuzz/FuzzTempRoot.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kKeys = 28;  // the keys of the settings file that the configurator shows
constexpr const char* kFontFolders[] = {"/share/fonts/", "/var/share/fonts/"};

// A font path comes back only as far as its line holds: lines are read in
// pieces of 99 characters, "Font " takes 5 of them.
constexpr std::size_t kFontInALine = 99 - 5;

// The values of the dialog, one per key of the file.
std::string values(const eVrixDialog& d)
{
    char ints[512];
    std::snprintf(ints, sizeof ints, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d",
                  d.RecDelay, d.SubtileType, d.StartXPos, d.StartYPos, d.TextColor, d.OutlineColor,
                  d.BackgroundColor, d.OutlineSize, d.FontSize, d.CenterText, d.UseBackground, d.RowSpace,
                  d.SuspendWhileRecording, d.WebPort, d.UseExternalChannels, d.UseExternalAudio,
                  d.ExternalSearchMode, d.AutostartMode, d.UseDVBFirst, d.WideStartYPos, d.WideFontSize,
                  d.WideRowSpace, d.TeletextColours, d.DVBMaxShowTime, d.loaded);
    return std::string(ints) + "|" + d.Language + "|" + d.SecondLanguage + "|" + std::string(d.Font).substr(0, kFontInALine) + "|" + d.WebLogin +
           "|" + d.WebPassword;
}

void checkTerminated(const char* field, std::size_t width)
{
    if (std::memchr(field, '\0', width) == nullptr)
        std::abort();
}

}  // namespace

// Each input builds two dialogs of thousands of small objects: a small
// quarantine keeps the process well under the RSS limit.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::makeRoot("vrix-fuzz-conf", {"/tmp", "/share", "/share/fonts", "/var", "/var/share", "/var/share/fonts",
                                      "/var/tuxbox", "/var/tuxbox/config", "/var/tuxbox/config/Vrix"});
    // Two fonts to choose from: the font line has choices to make current.
    for (const char* folder : kFontFolders)
        fuzz::writeFile((std::string(folder) + "sans.ttf").c_str(), nullptr, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::writeFile(kConfigPath, data, size);

    auto first = std::make_unique<eVrixDialog>();
    if (first->listBox->getCount() > kKeys)
        std::abort();
    checkTerminated(first->Language, sizeof first->Language);
    checkTerminated(first->SecondLanguage, sizeof first->SecondLanguage);
    checkTerminated(first->Font, sizeof first->Font);
    checkTerminated(first->WebLogin, sizeof first->WebLogin);
    checkTerminated(first->WebPassword, sizeof first->WebPassword);
    first->saveConfigFile();
    auto second = std::make_unique<eVrixDialog>();
    if (values(*first) != values(*second))
        std::abort();
    return 0;
}
