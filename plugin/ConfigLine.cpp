/*
 * Matches a settings line against a key and extracts its value as a number or a word. Both
 * matchers first let valueAfterKey() find where the value starts.
 */
#include "ConfigLine.h"

#include "common/SettingNumber.h"

#include <cctype>
#include <cstring>

namespace {

// The value after the key and its white space, or nullptr when the line
// does not begin with the key.
const char* valueAfterKey(const char* line, const char* key)
{
    const std::size_t length = std::strlen(key);
    if (std::strncmp(line, key, length) != 0)
        return nullptr;
    // White space is optional: for the key "Port", both "Port 12" and "Port12" yield "12".
    const char* p = line + length;
    // The cast matters because isspace() is undefined for negative char values.
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return p;
}

}  // namespace

bool vMatchInteger(const char* line, const char* key, bool decimalOnly, int& value)
{
    const char* p = valueAfterKey(line, key);
    if (p == nullptr || *p == '\0' || std::isspace(static_cast<unsigned char>(*p)))
        return false;
    return readSettingNumber(p, decimalOnly, value);
}

bool vMatchWord(const char* line, const char* key, eString& word, bool emptyAllowed)
{
    const char* p = valueAfterKey(line, key);
    if (p == nullptr)
        return false;
    const char* end = p;
    while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    // On failure the caller's word keeps its former content.
    if (end == p && !emptyAllowed)
        return false;
    word.assign(p, static_cast<std::size_t>(end - p));
    return true;
}
