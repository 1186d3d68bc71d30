/*
 * Turns the subtitle choices of the command line into files of the root. parseChoiceOption fills a
 * ChoiceSettings one option at a time; installChoiceSettings and installChannels then write it
 * out, each merging it with a file the user may have named. Those files go through openUserFile,
 * so reading a file and merely checking it refuse the same kinds of path with the same messages.
 * The install and file functions return false with a text in error, while the parsers only say
 * whether a value was good.
 */
#include "host/receiver/ChoiceSettings.h"

#include "host/receiver/HostRoot.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char kChoiceOptionsHelp[] =
    "  --language L          first subtitle language (ISO 639, e.g. dan, ger, eng); a Language line\n"
    "  --second-language L   second language, tried when the first finds nothing; \"none\" for none\n"
    "  --page PAGE           the service's teletext subtitle page as shown (e.g. 395), written as a\n"
    "                        Vrix.channels line that is read before the broadcast data\n"
    "  --font PATH           a TrueType font of this machine to draw the rows with\n";

namespace {

// Files the user names are read whole up to this size (streams are read
// elsewhere, packet by packet).
constexpr off_t kMaxUserFile = 16 * 1024 * 1024;

// Checks the shape alone, one to three letters: "da" and "xyz" pass, "d1" and an empty text do
// not.
bool isLanguageCode(const std::string& text)
{
    if (text.empty() || text.size() > 3)
        return false;
    // isalpha is undefined for negative values, which a plain char above 0x7F can have, hence the
    // cast.
    for (char c : text) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Lets a line be appended to text whose last line was left open; otherwise "Port 80" and the next
// line would run together. Empty text stays empty, so no blank line appears at the top.
std::string withLineEnd(std::string text)
{
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text;
}

// Opens a file the user named for reading: its descriptor, or -1 with error.
int openUserFile(const std::string& path, std::string& error, bool limited)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the check below then
    // refuses it. Type and size are taken from the descriptor, so they describe the very file that
    // is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return -1;
    }
    // Zeroed because the message below looks at st_mode even when fstat failed; it then reads as
    // "not a regular file".
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? "cannot read " + path + ": it is a directory"
                                    : "cannot read " + path + ": not a regular file";
        ::close(fd);
        return -1;
    }
    // A file of exactly 16 MiB still passes. Only readUserFile asks for the limit.
    if (limited && st.st_size > kMaxUserFile) {
        error = "cannot read " + path + ": larger than 16 MiB";
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// ---- the options

bool parseTeletextPage(const std::string& text, int& page)
{
    // The first digit keeps the result between 0x100 and 0x8FF. On failure page is left as it was.
    if (text.size() != 3 || text[0] < '1' || text[0] > '8')
        return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    // Read as hexadecimal so that the digits stay as the viewer sees them: "395" becomes 0x395
    // (917 in decimal), and pageName turns it back into "395".
    page = static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
    return true;
}

std::string pageName(int page)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", page);
    return text;
}

// ok is set only when the name is one of the four. A bad language or font value is stored all the
// same, so the caller must look at ok before it uses choice.
bool parseChoiceOption(const std::string& name, const std::string& value, ChoiceSettings& choice, bool& ok)
{
    if (name == "--language") {
        ok = isLanguageCode(value);
        choice.language = value;
    } else if (name == "--second-language") {
        ok = value == "none" || isLanguageCode(value);
        // "none" is kept as an empty text with the flag set, which tells it apart from an option
        // that was not given.
        choice.secondLanguage = value == "none" ? "" : value;
        choice.secondLanguageGiven = true;
    } else if (name == "--page") {
        ok = parseTeletextPage(value, choice.page);
    } else if (name == "--font") {
        ok = !value.empty();
        choice.font = value;
    } else {
        return false;
    }
    return true;
}

// ---- files the user names

bool readUserFile(const std::string& path, std::string& content, std::string& error)
{
    const int fd = openUserFile(path, error, true);
    if (fd < 0)
        return false;
    // Cleared only once the file is open; when opening fails, content keeps its old value.
    content.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is no failure of the file, so the read is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0 || content.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxUserFile))
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool checkUserFile(const std::string& path, std::string& error)
{
    const int fd = openUserFile(path, error, false);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// ---- the root's files

bool installChoiceSettings(HostRoot& root, const std::string& confFile, const ChoiceSettings& choice, int webPort,
                           std::string& error)
{
    std::string conf;
    if (!confFile.empty()) {
        if (!readUserFile(confFile, conf, error))
            return false;
    } else {
        conf = ownSettings(webPort);
    }
    // Without choices the settings are written byte for byte, with neither the heading line nor an
    // added line end.
    if (!choice.any())
        return root.writeFile(kSettingsFile, conf, error);
    conf = withLineEnd(conf) + "# Chosen on the vrix-receiver command line\n";
    if (!choice.language.empty())
        conf += "Language " + choice.language + "\n";
    // The flag decides, not the text: after "none" this writes SecondLanguage with nothing behind
    // it, which overrides a language set earlier in conf.
    if (choice.secondLanguageGiven)
        conf += "SecondLanguage " + choice.secondLanguage + "\n";
    if (choice.page >= 0)
        conf += "UseExternalChannels 2\n";
    if (!choice.font.empty()) {
        // The link comes before the settings file is written, so a failure here returns without
        // writing settings that name the chosen font. The Font line names the link, not the user's
        // own path.
        if (!root.installLink(choice.font, kChosenFont, error))
            return false;
        conf += std::string("Font ") + kChosenFont + "\n";
    }
    return root.writeFile(kSettingsFile, conf, error);
}

bool installChannels(HostRoot& root, const std::string& channelsFile, const ChoiceSettings& choice,
                     const std::map<int, int>& pages, const std::string& language, std::string& error)
{
    std::string lines;
    if (choice.page >= 0) {
        // All three numbers are written in hexadecimal: service 1000 with PID 500, page 0x395 and
        // language "dan" gives "3e8 1f4 395 dan". With no services in pages, a chosen page yields
        // no line.
        for (const auto& [serviceId, pid] : pages) {
            char line[96];
            std::snprintf(line, sizeof line, "%x %x %x %s\n", serviceId, pid, choice.page, language.c_str());
            lines += line;
        }
    }
    std::string given;
    if (!channelsFile.empty() && !readUserFile(channelsFile, given, error))
        return false;
    // Tests the file's name, not its content: a channels file that was named but is empty is still
    // written, as an empty Vrix.channels.
    if (lines.empty() && channelsFile.empty())
        return true;
    return root.writeFile(kChannelsFile, lines + given, error);
}
