#include "display/EConfig.h"

#include "platform/RootPath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kConfigPath = "/var/tuxbox/config/enigma/config";

// Lines are read through a buffer of this size; a longer line arrives in
// pieces, each taken as a line of its own.
constexpr int kLineBuffer = 1024;

// Hexadecimal as the host writes it ("%08x"); false when no digit was read.
bool parseHex(const char* text, unsigned& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 16);
    if (end == text)
        return false;
    out = static_cast<unsigned>(v);
    return true;
}

}  // namespace

// ---- construction

EConfig::EConfig()
{
    // The host's configuration belongs to the host: without it the store is
    // empty, and nothing is created in its place.
    std::FILE* probe = openRegularFile(rootPath(kConfigPath));
    if (probe == nullptr)
        return;
    std::fclose(probe);
    read(rootPath(kConfigPath));
}

EConfig::EConfig(const std::string& resolvedPath)
{
    read(resolvedPath);
}

void EConfig::read(const std::string& resolvedPath)
{
    std::FILE* f = openRegularFile(resolvedPath);
    if (f == nullptr)
        return;
    char line[kLineBuffer];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // A line of three characters or fewer, its line end counted, ends
        // the store's contents: the host ends its file with an empty line.
        if (std::strlen(line) <= 3)
            break;
        parseLine(line);
    }
    std::fclose(f);
}

// "T:KEY=VALUE" with its line end still on.
void EConfig::parseLine(char* line)
{
    line[std::strlen(line) - 1] = '\0';
    const char type = line[0];
    char* key = line + 2;
    char* equals = std::strchr(key, '=');
    if (equals == nullptr)
        return;
    *equals = '\0';
    char* value = equals + 1;

    switch (type) {
    case 'i': {
        int& slot = ints_[key];
        unsigned v = 0;
        if (parseHex(value, v)) {
            slot = static_cast<int>(v);
        } else {
            std::printf("ECONFIG: couldn't parse %s", value);
            std::fflush(stdout);
        }
        break;
    }
    case 'u': {
        unsigned v = 0;
        unsigneds_[key] = parseHex(value, v) ? v : 0;
        break;
    }
    case 'd': {
        // A comma stands for the decimal point (or the other way round,
        // depending on the locale the host wrote the file in).
        char* end = nullptr;
        double v = std::strtod(value, &end);
        doubles_[key] = v;
        if (*end != '\0') {
            if (*end == ',')
                *end = '.';
            else if (*end == '.')
                *end = ',';
            v = std::strtod(value, &end);
            doubles_[key] = v;
            if (*end != '\0') {
                std::printf("ECONFIG: failed to parse %s %s", key, value);
                std::fflush(stdout);
            }
        }
        break;
    }
    case 's':
        strings_[key] = value;
        break;
    default:
        break;
    }
}

// ---- lookups

int EConfig::getInt(const char* key, int& out) const
{
    const auto it = ints_.find(key != nullptr ? key : "");
    if (it == ints_.end())
        return -1;
    out = it->second;
    return 0;
}

int EConfig::getString(const char* key, std::string& out) const
{
    const auto it = strings_.find(key != nullptr ? key : "");
    if (it == strings_.end())
        return -1;
    out = it->second;
    return 0;
}

int EConfig::getUnsigned(const char* key, unsigned& out) const
{
    const auto it = unsigneds_.find(key != nullptr ? key : "");
    if (it == unsigneds_.end())
        return -1;
    out = it->second;
    return 0;
}

int EConfig::getDouble(const char* key, double& out) const
{
    const auto it = doubles_.find(key != nullptr ? key : "");
    if (it == doubles_.end())
        return -1;
    out = it->second;
    return 0;
}
