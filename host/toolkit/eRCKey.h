#pragma once
// The keys of the remote control that the stand-in host feeds in.

#include <string>

enum class eRCKey {
    up, down, left, right, ok, exit, red, green, yellow, blue,
    digit0, digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9,
};

// "up" ... "blue", "0" ... "9"; false for an unknown name.
bool parseRCKey(const std::string& name, eRCKey& key);
const char* rcKeyName(eRCKey key);
// The colour name of a colour key ("red" ...), or nullptr.
const char* rcKeyColour(eRCKey key);
// 0 to 9 for a digit key, -1 otherwise.
int rcKeyDigit(eRCKey key);
