/*
 * Converts remote control keys to and from their names, and picks out colour and digit keys.
 */
#include "eRCKey.h"

#include <array>

namespace {

// The order must match the enumerators of eRCKey, because a position in this table is cast
// straight to a key and back.
const std::array<const char*, 20> kNames = {
    "up", "down", "left", "right", "ok", "exit", "red", "green", "yellow", "blue",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
};

}  // namespace

bool parseRCKey(const std::string& name, eRCKey& key)
{
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) {
            key = static_cast<eRCKey>(i);
            return true;
        }
    }
    return false;
}

const char* rcKeyName(eRCKey key)
{
    const auto i = static_cast<std::size_t>(key);
    return i < kNames.size() ? kNames[i] : "?";
}

const char* rcKeyColour(eRCKey key)
{
    switch (key) {
    case eRCKey::red: return "red";
    case eRCKey::green: return "green";
    case eRCKey::yellow: return "yellow";
    case eRCKey::blue: return "blue";
    default: return nullptr;
    }
}

int rcKeyDigit(eRCKey key)
{
    // The digit enumerators are consecutive: "7" is entry 17 and digit0 is 10, giving 7.
    const int i = static_cast<int>(key) - static_cast<int>(eRCKey::digit0);
    return i >= 0 && i <= 9 ? i : -1;
}
